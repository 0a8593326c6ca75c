// The simulated PC's I/O bus: the motherboard's devices (the two interrupt
// controllers and the interval timer) and the cards of the machine file,
// and the count of every access.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "sim/io_device.h"

namespace sim {

class Clock;
class InterruptControllers;
class IntervalTimer;

class Bus {
public:
    explicit Bus(const Clock& clock);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    void AddDevice(std::unique_ptr<IoDevice> device);
    // The machine file's devices, in its order (the motherboard's answer
    // first, at their addresses below 100h).
    const std::vector<std::unique_ptr<IoDevice>>& Devices() const {
        return cards_;
    }
    // The device that decodes `port`, or nullptr.
    IoDevice* DeviceAt(uint16_t port) const;

    uint8_t Read8(uint16_t port);
    void Write8(uint16_t port, uint8_t value);
    uint16_t Read16(uint16_t port);
    void Write16(uint16_t port, uint16_t value);

    uint64_t Accesses() const {
        return accesses_;
    }
    // Reads of a polling loop accounted without being made.
    void CountSkippedReads(uint64_t count) {
        accesses_ += count;
    }
    // Every I/O address accessed, in first-access order.
    const std::vector<uint16_t>& PortsTouched() const {
        return portsTouched_;
    }

    InterruptControllers& Pic() {
        return *pic_;
    }
    const InterruptControllers& Pic() const {
        return *pic_;
    }
    IntervalTimer& Timer() {
        return *pit_;
    }

private:
    void NotePort(uint16_t port);

    std::vector<std::unique_ptr<IoDevice>> board_;  // the motherboard's: controllers, timer
    std::vector<std::unique_ptr<IoDevice>> cards_;  // the cards of the machine file
    InterruptControllers* pic_ = nullptr;           // in board_
    IntervalTimer* pit_ = nullptr;
    uint64_t accesses_ = 0;
    std::vector<uint16_t> portsTouched_;
    std::vector<bool> portSeen_;
};

}  // namespace sim
