// Channel 0 of the 8254 programmable interval timer, the one that drives
// IRQ 0: 1,193,182 Hz divided by its reload value, 65536 as the BIOS sets
// it, 18.2 interrupts a second. Channels 1 and 2 (memory refresh, speaker)
// are not modelled; their ports read FFh and take writes.
#pragma once

#include <stdint.h>

#include "sim/clock.h"
#include "sim/io_device.h"

namespace sim {

constexpr uint16_t PIT_CHANNEL0 = 0x40;
constexpr uint16_t PIT_CONTROL = 0x43;
constexpr uint8_t PIT_SELECT = 0xC0;  // control word: the channel, bits 7-6
constexpr uint8_t PIT_ACCESS = 0x30;  // 00 latch the count, 01 low byte, 10 high byte, 11 both
constexpr uint8_t PIT_ACCESS_LOW = 0x10;
constexpr uint8_t PIT_ACCESS_HIGH = 0x20;

class IntervalTimer : public IoDevice {
public:
    explicit IntervalTimer(const Clock& clock) : clock_(clock) {}

    bool Claims(uint16_t port) const override {
        return port >= PIT_CHANNEL0 && port <= PIT_CONTROL;
    }
    uint8_t Read8(uint16_t port) override;
    void Write8(uint16_t port, uint8_t value) override;

    // The time from one IRQ 0 to the next: the BIOS's reload value gives
    // the machine's tick period.
    uint64_t PeriodNs() const;
    // Called by the machine at each output edge, so the count restarts.
    void Restart(uint64_t nowNs) {
        startNs_ = nowNs;
    }
    // Whether a new reload value was written since the last call; the
    // count started again at StartNs().
    bool TakeReloaded();
    bool Reloaded() const {
        return reloaded_;
    }
    uint64_t StartNs() const {
        return startNs_;
    }

private:
    uint16_t CountNow() const;

    const Clock& clock_;
    uint32_t reload_ = 0x10000;
    uint8_t access_ = PIT_ACCESS;
    bool lowNext_ = true;  // lo/hi access: which byte the next access is
    uint16_t writeLow_ = 0;
    bool latched_ = false;
    uint16_t latch_ = 0;
    uint64_t startNs_ = 0;
    bool reloaded_ = false;
};

}  // namespace sim
