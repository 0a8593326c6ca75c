#include "sim/polling.h"

#include <algorithm>

#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/interrupts.h"
#include "sim/keyboard.h"
#include "sim/memory.h"
#include "sim/pic.h"
#include "sim/trace.h"

namespace sim {

namespace {

constexpr uint8_t OPEN_BUS = 0xFF;  // what an address no device decodes reads
// How far one skip goes when nothing can end the loop: with interrupts
// disabled the tick count never changes, and without a time limit the loop
// never ends.
constexpr uint64_t ENDLESS_LOOP_STEP_NS = 60ull * 1000 * 1000 * 1000;

// The trace event of a step, and whether the operation records it before
// it takes its time (the counting loop and the recovery delay do).
bool StepEvent(PollStep kind, uint16_t port, uint16_t value, TraceEvent& event) {
    switch (kind) {
        case PollStep::TICK_READ:
            event = TraceEvent{TraceKind::RDBIOS, 2, {BIOS_TICK_OFFSET, value}, 0, {}};
            return false;
        case PollStep::PORT_READ:
            event = TraceEvent{TraceKind::IN8, 2, {port, value}, 0, {}};
            return false;
        case PollStep::LOOP:
            event = TraceEvent{TraceKind::LOOP, 1, {value}, 0, {}};
            return true;
        case PollStep::DELAY:
            event = TraceEvent{TraceKind::DELAY, 0, {}, 0, {}};
            return true;
    }
    return false;
}

}  // namespace

PollingSkip::PollingSkip(Clock& clock, Bus& bus, const Memory& memory, const Keyboard& keyboard,
                         const Interrupts& interrupts, TraceRecorder& trace)
    : clock_(clock),
      bus_(bus),
      memory_(memory),
      keyboard_(keyboard),
      interrupts_(interrupts),
      trace_(trace) {}

void PollingSkip::NoteStep(PollStep kind, uint16_t port, uint16_t value, uint64_t costNs) {
    const uint64_t calls = trace_.Calls();
    const bool onFromLast = roundOpen_ && calls == roundMark_ + 1;
    if (kind == PollStep::TICK_READ) {
        std::swap(round_, lastRound_);
        if (!onFromLast) lastRound_->size = 0;
        round_->size = 0;
        roundOpen_ = true;
    } else if (!onFromLast || round_->size == ROUND_STEPS_MAX) {
        roundOpen_ = false;
    }
    if (roundOpen_) round_->steps[round_->size++] = Step{kind, port, value, costNs};
    roundMark_ = calls;
}

// The first time at which a read could see something new, devices aside.
uint64_t PollingSkip::NextEventNs() const {
    uint64_t until = clock_.NowNs() + ENDLESS_LOOP_STEP_NS;
    if (interrupts_.Enabled()) {
        // A request at a masked line changes nothing the loop reads.
        const uint8_t mask = bus_.Pic().Master().Imr();
        if (!(mask & 1u << IRQ_TIMER)) until = clock_.NextTickNs();
        if (keyboard_.BreakKeyDue() && !(mask & 1u << IRQ_KEYBOARD))
            until = std::min(until, keyboard_.BreakKeyAtNs());
    }
    const uint64_t limit = clock_.TimeLimitNs();
    if (limit != 0) until = std::min(until, limit + 1);  // a step at the limit is still made
    return until;
}

void PollingSkip::SkipRounds() {
    const uint64_t calls = trace_.Calls();
    if (calls == 0 || roundMark_ != calls) return;
    const Round& round = *round_;
    // Two rounds alike in a row: the program is going round a loop. (A
    // second read that sees what the first saw may still be the last of
    // something else, such as a read of the count after a wait.)
    if (!(round == *lastRound_)) return;
    if (memory_.BiosWord(BIOS_TICK_OFFSET) != round.steps[0].value) return;
    uint64_t until = NextEventNs();
    uint64_t cost = 0;
    for (size_t i = 0; i < round.size; ++i) {
        const Step& step = round.steps[i];
        cost += step.costNs;
        if (step.kind != PollStep::PORT_READ) continue;
        uint8_t value = OPEN_BUS;
        uint64_t quietUntil = UINT64_MAX;
        if (IoDevice* device = bus_.DeviceAt(step.port)) {
            if (!device->QuietRead(step.port, value, quietUntil)) return;
        }
        if (value != step.value) return;
        until = std::min(until, quietUntil);
    }
    const uint64_t now = clock_.NowNs();
    if (until <= now + cost) return;
    AccountRounds((until - 1 - now) / cost);
}

// Each step as its operation leaves it: the time, the trace event (or its
// part in the digest), the access.
void PollingSkip::AccountRounds(uint64_t rounds) {
    const Round& round = *round_;
    uint64_t portReads = 0;
    uint64_t cost = 0;
    TraceEvent events[ROUND_STEPS_MAX];
    uint64_t hashes[ROUND_STEPS_MAX];
    bool recordFirst[ROUND_STEPS_MAX];
    const bool recorded = trace_.Recording();
    for (size_t i = 0; i < round.size; ++i) {
        const Step& step = round.steps[i];
        cost += step.costNs;
        if (recorded) {  // the events are only made for a trace or its digest
            recordFirst[i] = StepEvent(step.kind, step.port, step.value, events[i]);
            hashes[i] = TraceRecorder::Hash(events[i]);
        }
        if (step.kind != PollStep::PORT_READ) continue;
        ++portReads;
        if (IoDevice* device = bus_.DeviceAt(step.port)) device->SkippedReads(step.port, rounds);
    }
    if (!recorded) clock_.Pass(rounds * cost);
    const bool keep = trace_.On();
    const bool digest = trace_.DigestOn();
    for (uint64_t r = 0; recorded && r < rounds; ++r) {
        for (size_t i = 0; i < round.size; ++i) {
            if (!recordFirst[i]) clock_.Pass(round.steps[i].costNs);
            if (digest) trace_.Fold(hashes[i], clock_.NowNs());
            if (keep) {
                events[i].ns = clock_.NowNs();
                trace_.Append(events[i]);
            }
            if (recordFirst[i]) clock_.Pass(round.steps[i].costNs);
        }
    }
    trace_.CountCalls(rounds * round.size);
    bus_.CountSkippedReads(rounds * portReads);
    skippedSteps_ += rounds * round.size;
    roundMark_ = trace_.Calls();
}

}  // namespace sim
