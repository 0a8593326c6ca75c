// A device at a serial port's eight addresses that is no UART at all: each
// register answers from a byte script, so it can stand for anything a
// program may meet at a COM address (a modem that echoes, a register stuck
// at FFh, an interrupt that never clears, a latch that never holds).
#pragma once

#include <stdint.h>

#include <optional>

#include "sim/machine.h"

namespace sim {

// How one register answers reads; the low two bits of its mode byte.
enum ChaosMode : uint8_t {
    CHAOS_FIXED = 0,   // always the register's value
    CHAOS_HOLDS = 1,   // the last byte written to it (at first its value)
    CHAOS_STREAM = 2,  // the next byte of the stream: different on every read
    CHAOS_FLAKY = 3,   // the last byte written, XOR the next byte of the stream
};

constexpr uint8_t CHAOS_REGISTERS = 8;
// Script bytes 0-15: a mode byte and a value for each register, base+0 to
// base+7; from byte 16 on, the stream, used round and round. Missing
// bytes are 0; an empty stream gives 0xFF.
constexpr size_t CHAOS_STREAM_START = 2 * CHAOS_REGISTERS;

class ChaosDevice : public IoDevice {
public:
    // A "chaos" entry of the machine's "uarts": its base and script. Wired
    // to an interrupt line only where the machine file says so ("irq"):
    // after each access its output is high or low as the bits of script
    // byte 0 say in turn, the way a card that is no UART may pulse a line.
    ChaosDevice(Machine& machine, const UartConfig& config);
    bool Claims(uint16_t port) const override;
    uint8_t Read8(uint16_t port) override;
    void Write8(uint16_t port, uint8_t value) override;
    std::optional<DeviceState> State() const override;
    bool QuietRead(uint16_t port, uint8_t& value, uint64_t& untilNs) override;
    void SkippedReads(uint16_t port, uint64_t count) override;

    uint64_t Reads() const {
        return reads_;
    }
    uint64_t Writes() const {
        return writes_;
    }

private:
    uint8_t NextStreamByte();
    void DriveLine();

    Machine& machine_;
    UartConfig config_;
    uint8_t mode_[CHAOS_REGISTERS] = {};
    uint8_t held_[CHAOS_REGISTERS] = {};
    size_t streamAt_ = 0;
    uint64_t reads_ = 0;
    uint64_t writes_ = 0;
};

}  // namespace sim
