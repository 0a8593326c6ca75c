// Simulated time: what each platform operation costs, when the timer's next
// tick falls due, and the limit a run may not pass. Time is in nanoseconds
// and passes only when the simulator says so, so the same run gives the
// same times every time.
#pragma once

#include <stdint.h>

namespace sim {

constexpr uint64_t NS_PER_US = 1000;
// The BIOS timer ticks every 54,925 microseconds (the 8254's channel 0 at
// 1,193,182 Hz counting 65536) while interrupts are enabled.
constexpr uint64_t TICK_PERIOD_NS = 54925 * NS_PER_US;
constexpr uint64_t IO_ACCESS_NS = 1000;        // one ISA bus cycle with its wait states
constexpr uint64_t MEMORY_ACCESS_NS = 2000;    // a far read or write with its loop overhead
constexpr uint64_t LOOP_ITERATION_NS = 250;    // one iteration of the counting loop
constexpr uint64_t RECOVERY_DELAY_NS = 150;    // one short jump
constexpr uint64_t SERVICE_CALL_NS = 20000;    // a BIOS or DOS software interrupt
constexpr uint64_t KEY_PRESS_NS = 1000000000;  // a person pressing a key when asked

// Thrown when simulated time passes the run's limit.
struct TimeLimitReached {};

class Clock {
public:
    uint64_t NowNs() const {
        return nowNs_;
    }
    void Pass(uint64_t ns) {
        nowNs_ += ns;
    }

    // The tick schedule: the time of the timer's next output edge.
    uint64_t NextTickNs() const {
        return nextTickNs_;
    }
    bool TickDue() const {
        return nowNs_ >= nextTickNs_;
    }
    void ScheduleTick(uint64_t atNs) {
        nextTickNs_ = atNs;
    }

    // A run is stopped (TimeLimitReached) once time passes this limit; 0
    // means no limit.
    void SetTimeLimitNs(uint64_t ns) {
        limitNs_ = ns;
    }
    uint64_t TimeLimitNs() const {
        return limitNs_;
    }
    void CheckLimit() const {
        if (limitNs_ != 0 && nowNs_ > limitNs_) throw TimeLimitReached{};
    }

private:
    uint64_t nowNs_ = 0;
    uint64_t nextTickNs_ = TICK_PERIOD_NS;
    uint64_t limitNs_ = 0;
};

}  // namespace sim
