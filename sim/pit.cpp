/*
 * Channel 0's count is never ticked down; it is worked out from the clock whenever it is read,
 * from the time since startNs_ and the reload value. Control-port writes choose the byte access or
 * latch the count, data-port writes set a new reload and restart the count, and TakeReloaded
 * reports such a restart once.
 */
#include "sim/pit.h"

namespace sim {

namespace {

constexpr uint32_t FULL_COUNT = 0x10000;  // a reload value of 0 counts 65536

}  // namespace

uint64_t IntervalTimer::PeriodNs() const {
    // Scales the period of a full 65536 count in proportion to the reload: a reload of 32768 gives
    // half of TICK_PERIOD_NS.
    return TICK_PERIOD_NS * reload_ / FULL_COUNT;
}

uint16_t IntervalTimer::CountNow() const {
    const uint64_t elapsed = clock_.NowNs() - startNs_;
    const uint64_t period = PeriodNs();
    // The part of the current period already gone, in counts: with reload 65536 and half a period
    // elapsed, done is 32768 and the count read is 32768. At the start of a period done is 0, and
    // 65536 narrows to 0, which is the count a reload of 0 shows.
    const uint64_t done = period == 0 ? 0 : (elapsed % period) * reload_ / period;
    return static_cast<uint16_t>(reload_ - done);
}

uint8_t IntervalTimer::Read8(uint16_t port) {
    if (port != PIT_CHANNEL0) return 0xFF;
    const uint16_t count = latched_ ? latch_ : CountNow();
    uint8_t value;
    // Both bytes: the low byte first, then the high, and a latch is held until its high byte has
    // been read.
    if ((access_ & PIT_ACCESS) == PIT_ACCESS) {
        value = static_cast<uint8_t>(lowNext_ ? count : count >> 8);
        if (!lowNext_) latched_ = false;
        lowNext_ = !lowNext_;
    } else {
        value = static_cast<uint8_t>((access_ & PIT_ACCESS) == PIT_ACCESS_HIGH ? count >> 8 : count);
        latched_ = false;
    }
    return value;
}

void IntervalTimer::Write8(uint16_t port, uint8_t value) {
    if (port == PIT_CONTROL) {
        if ((value & PIT_SELECT) != 0) return;  // another channel
        if ((value & PIT_ACCESS) == 0) {
            // A second latch command while one is held keeps the first value.
            if (!latched_) latch_ = CountNow();
            latched_ = true;
            return;
        }
        access_ = value & PIT_ACCESS;
        lowNext_ = true;
        return;
    }
    if (port != PIT_CHANNEL0) return;
    uint16_t reload;
    if (access_ == PIT_ACCESS) {
        if (lowNext_) {
            writeLow_ = value;
            lowNext_ = false;
            return;
        }
        reload = static_cast<uint16_t>(value << 8 | writeLow_);
        lowNext_ = true;
    } else {
        reload = static_cast<uint16_t>(access_ == PIT_ACCESS_HIGH ? value << 8 : value);
    }
    // A reload of 0 is stored as 65536, so the period is never 0.
    reload_ = reload == 0 ? FULL_COUNT : reload;
    startNs_ = clock_.NowNs();
    reloaded_ = true;
}

bool IntervalTimer::TakeReloaded() {
    const bool r = reloaded_;
    reloaded_ = false;
    return r;
}

}  // namespace sim
