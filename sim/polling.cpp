// Polling loops on the simulated PC, accounted without running each round
// (Machine::SkipPollingLoop in sim/machine.h).
#include <algorithm>
#include <cstdio>
#include <string>

#include "sim/machine.h"
#include "sim/pic.h"

namespace sim {

namespace {

constexpr uint8_t OPEN_BUS = 0xFF;  // what an address no device decodes reads
// How far one skip goes when nothing can end the loop: with interrupts
// disabled the tick count never changes, and without a time limit the loop
// never ends.
constexpr uint64_t ENDLESS_LOOP_STEP_NS = 60ull * 1000 * 1000 * 1000;

}  // namespace

void Machine::NotePollStep(PollStep kind, uint16_t port, uint16_t value, uint64_t costNs) {
    const bool onFromLast = roundOpen_ && traceCalls_ == roundMark_ + 1;
    if (kind == PollStep::TICK_READ) {
        std::swap(round_, lastRound_);
        if (!onFromLast) lastRound_->size = 0;
        round_->size = 0;
        roundOpen_ = true;
    } else if (!onFromLast || round_->size == ROUND_STEPS_MAX) {
        roundOpen_ = false;
    }
    if (roundOpen_) round_->steps[round_->size++] = Step{kind, port, value, costNs};
    roundMark_ = traceCalls_;
}

// The first time at which a read could see something new, devices aside.
uint64_t Machine::NextEventNs() const {
    uint64_t until = nowNs_ + ENDLESS_LOOP_STEP_NS;
    if (interruptsEnabled_) {
        // A request at a masked line changes nothing the loop reads.
        const uint8_t mask = pic_->Master().Imr();
        if (!(mask & 1u << IRQ_TIMER)) until = nextTickNs_;
        if (breakKeyDue_ && !(mask & 1u << IRQ_KEYBOARD))
            until = std::min(until, config_.ctrlBreak->atMicroseconds * NS_PER_US);
    }
    if (timeLimitNs_ != 0) until = std::min(until, timeLimitNs_ + 1);  // a step at the limit is still made
    return until;
}

void Machine::SkipPollingLoop() {
    if (!skipPolls_ || !roundOpen_ || traceCalls_ == 0 || roundMark_ != traceCalls_) return;
    const Round& round = *round_;
    // Two rounds alike in a row: the program is going round a loop. (A
    // second read that sees what the first saw may still be the last of
    // something else, such as a read of the count after a wait.)
    if (!(round == *lastRound_)) return;
    if (BiosWord(BIOS_TICK_OFFSET) != round.steps[0].value) return;
    uint64_t until = NextEventNs();
    uint64_t cost = 0;
    for (size_t i = 0; i < round.size; ++i) {
        const Step& step = round.steps[i];
        cost += step.costNs;
        if (step.kind != PollStep::PORT_READ) continue;
        uint8_t value = OPEN_BUS;
        uint64_t quietUntil = UINT64_MAX;
        if (IoDevice* device = DeviceAt(step.port)) {
            if (!device->QuietRead(step.port, value, quietUntil)) return;
        }
        if (value != step.value) return;
        until = std::min(until, quietUntil);
    }
    if (until <= nowNs_ + cost) return;
    AccountRounds((until - 1 - nowNs_) / cost);
}

namespace {

// The trace line of a step, and whether the operation traces before it
// takes its time (the counting loop and the recovery delay do).
bool StepLine(const Machine::PollStep kind, uint16_t port, uint16_t value, char* line, size_t size) {
    switch (kind) {
        case Machine::PollStep::TICK_READ:
            std::snprintf(line, size, "RDBIOS %04X %04X", BIOS_TICK_OFFSET, value);
            return false;
        case Machine::PollStep::PORT_READ:
            std::snprintf(line, size, "IN8 %04X %02X", port, value);
            return false;
        case Machine::PollStep::LOOP:
            std::snprintf(line, size, "LOOP %u", value);
            return true;
        case Machine::PollStep::DELAY:
            std::snprintf(line, size, "DELAY");
            return true;
    }
    return false;
}

}  // namespace

// Each step as its operation leaves it: the time, the trace line (or its
// part in the digest), the access.
void Machine::AccountRounds(uint64_t rounds) {
    const Round& round = *round_;
    uint64_t portReads = 0;
    uint64_t cost = 0;
    uint64_t hashes[ROUND_STEPS_MAX];
    bool traceFirst[ROUND_STEPS_MAX];
    std::string lines[ROUND_STEPS_MAX];
    const bool recorded = traceOn_ || digestOn_;
    for (size_t i = 0; i < round.size; ++i) {
        const Step& step = round.steps[i];
        cost += step.costNs;
        if (recorded) {  // the lines are only made for a trace or its digest
            char line[32];
            traceFirst[i] = StepLine(step.kind, step.port, step.value, line, sizeof line);
            hashes[i] = HashLine(line);
            lines[i] = line;
        }
        if (step.kind != PollStep::PORT_READ) continue;
        ++portReads;
        if (IoDevice* device = DeviceAt(step.port)) device->SkippedReads(step.port, rounds);
    }
    if (!recorded) nowNs_ += rounds * cost;
    for (uint64_t r = 0; recorded && r < rounds; ++r) {
        for (size_t i = 0; i < round.size; ++i) {
            if (!traceFirst[i]) nowNs_ += round.steps[i].costNs;
            if (digestOn_) FoldIntoDigest(hashes[i], nowNs_);
            if (traceOn_) {
                trace_.push_back(lines[i]);
                traceTimesNs_.push_back(nowNs_);
            }
            if (traceFirst[i]) nowNs_ += round.steps[i].costNs;
        }
    }
    traceCalls_ += rounds * round.size;
    ioAccesses_ += rounds * portReads;
    skippedPollSteps_ += rounds * round.size;
    roundMark_ = traceCalls_;
}

}  // namespace sim
