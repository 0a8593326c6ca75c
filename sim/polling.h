// Polling loops accounted without running each round.
//
// A loop that reads the timer tick word at 0040:006C and, between two such
// reads, only reads I/O registers, runs the access pause's counting loop and
// takes the recovery delay, can only go round and round while every read
// sees what it saw the round before: until the next tick, the break key,
// the time limit, or an event of a device it reads. The simplest is a pure
// poll: reads of the tick word one right after the other that see the same
// count. Called by a read of the tick word before its own cost, Skip()
// accounts at once every round that would still see the same, each step
// with its time, its trace event and its I/O access; the read that called
// it then begins the round after them. A loop is skipped once two rounds in
// a row were alike (for a pure poll: two reads that saw the same count), and
// only over reads that change nothing in the device (IoDevice::QuietRead).
// Output, report, time and trace stay what running every round gives.
#pragma once

#include <stdint.h>

#include <cstddef>

namespace sim {

class Bus;
class Clock;
class Interrupts;
class Keyboard;
class Memory;
class TraceRecorder;

enum class PollStep : uint8_t { TICK_READ, PORT_READ, LOOP, DELAY };

class PollingSkip {
public:
    PollingSkip(Clock& clock, Bus& bus, const Memory& memory, const Keyboard& keyboard,
                const Interrupts& interrupts, TraceRecorder& trace);

    void Skip() {
        if (on_ && roundOpen_) SkipRounds();
    }
    // Called by each such operation after its trace event.
    void NoteStep(PollStep kind, uint16_t port, uint16_t value, uint64_t costNs);
    // On by default; off, every round is run (the tests compare).
    void SetOn(bool on) {
        on_ = on;
    }
    // Steps accounted without being made (for the tests and benchmarks).
    uint64_t SkippedSteps() const {
        return skippedSteps_;
    }

private:
    struct Step {
        PollStep kind;
        uint16_t port;
        uint16_t value;
        uint64_t costNs;
        bool operator==(const Step& o) const {
            return kind == o.kind && port == o.port && value == o.value && costNs == o.costNs;
        }
    };
    static constexpr size_t ROUND_STEPS_MAX = 16;
    struct Round {
        Step steps[ROUND_STEPS_MAX];
        size_t size = 0;
        bool operator==(const Round& o) const {
            if (size != o.size) return false;
            for (size_t i = 0; i < size; ++i) {
                if (!(steps[i] == o.steps[i])) return false;
            }
            return true;
        }
    };
    void SkipRounds();
    uint64_t NextEventNs() const;
    void AccountRounds(uint64_t rounds);

    Clock& clock_;
    Bus& bus_;
    const Memory& memory_;
    const Keyboard& keyboard_;
    const Interrupts& interrupts_;
    TraceRecorder& trace_;
    Round rounds_[2];
    Round* round_ = &rounds_[0];      // since the last read of the tick word, that read first
    Round* lastRound_ = &rounds_[1];  // the round before it
    bool roundOpen_ = false;          // round_ holds only steps of a polling loop, one after another
    uint64_t roundMark_ = 0;          // trace calls after the last step noted
    uint64_t skippedSteps_ = 0;
    bool on_ = true;
};

}  // namespace sim
