// Polling loops over the timer tick word are accounted in one piece instead
// of round by round: each run below is made both ways, as the host build and
// as the .COM, and everything a user or a tool outside can see must be the
// same: output, report, and the trace event for event with its times.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/cpu/binary_program.h"
#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim/program_list.h"
#include "sim/report.h"
#include "sim/run_bound.h"
#include "sim/trace.h"

namespace {

struct Seen {
    sim::RunResult result;
    std::string report;
    uint64_t digest = 0;                 // of the trace: every event and its time, in order
    std::vector<sim::TraceEvent> trace;  // kept only when asked for
    uint64_t skipped = 0;
    // A typed key (IRQ1) that did not come inside a polling loop, after this.
    std::string keyOutsideAPoll;
};

// The steps of a polling loop: reads of the tick word and of ports, the
// recovery delay.
bool InAPoll(const sim::TraceEvent& event) {
    return (event.kind == sim::TraceKind::RDBIOS && event.args[0] == sim::BIOS_TICK_OFFSET) ||
           event.kind == sim::TraceKind::DELAY || event.kind == sim::TraceKind::IN8;
}

bool IsTypedBreakKey(const sim::TraceEvent& event) {
    return event.kind == sim::TraceKind::IRQ1_CTRL_C || event.kind == sim::TraceKind::IRQ1_CTRL_BREAK;
}

// The trace of a whole day of polling is millions of events: its digest is
// compared, and the events are kept only to show where two runs part.
Seen RunOnce(const sim::MachineConfig& config, const std::string& program, const std::string& tail, bool skip,
             sim::cpu::BinaryProgram* binary, bool keepEvents = false) {
    sim::Machine m(config);
    m.EnableTrace(keepEvents);
    m.EnableTraceDigest(true);
    m.SetPollSkipping(skip);
    m.SetTimeLimitNs(sim::MAX_RUN_NS);
    Seen s;
    sim::TraceEvent previous{};
    m.SetTraceFilter([&](sim::TraceEvent& event) {
        if (IsTypedBreakKey(event) && !InAPoll(previous) && s.keyOutsideAPoll.empty())
            s.keyOutsideAPoll = sim::FormatTraceEvent(previous);
        previous = event;
        return true;
    });
    s.result = binary ? m.Run(*binary, tail) : m.Run(*sim::FindProgram(program), tail);
    s.report = sim::ReportJson(m, s.result);
    s.digest = m.TraceDigest();
    if (keepEvents) s.trace = m.TraceEvents();
    s.skipped = m.SkippedPollSteps();
    return s;
}

struct PollCase {
    const char* name;  // the test's name
    const char* program;
    const char* tail;
    const char* machine;
};

// How a case shows in the test list: the command.
void PrintTo(const PollCase& c, std::ostream* os) {
    *os << c.program << c.tail;
}

// Every kind of polling loop, and the breaks and edges around them. The
// host tests run the table but for the two runs whose every-round run is
// slow (tens of seconds: a wait of a whole 40-tick budget, one across
// midnight); ./check fuzz runs the whole table, those two included.
const PollCase POLL_SAMPLE[] = {
    // The 16450 at 3E8h: one two-tick wait in identification.
    {"ChipWithoutFifo", "BAUDSET", " /3 /S9600", ""},
    // Seven two-tick waits on a register set whose latch does not hold.
    {"UnstableLatch", "UartInit", " /1",
     R"({"uarts": [{"base": "0x3F8", "chip": "latch-unstable", "rbrScript": [0, 0, 112, 130, 147]}]})"},
    // The break key falls inside a wait: the skip must stop short of it.
    {"CtrlBreakInAWait", "BAUDSET", " /3 /S9600",
     R"({"ctrlBreak": {"atMicroseconds": 60000, "key": "break"}})"},
    {"CtrlCInAWait", "DTR", " /3 /OFF", R"({"ctrlBreak": {"atMicroseconds": 61234, "key": "c"}})"},
    // The FIFO measurement polls IIR between tick reads: skipped up to each
    // character's arrival or the THR-empty indication.
    {"FifoMeasurement", "BAUDSET", " /2 /S9600", ""},
    {"FifosAtEveryTrigger", "UartInit", " /0",
     R"({"uarts": [{"base": "0x3F8", "chip": "16550A", "fifo": {"enabled": true, "trigger": 1}},
                   {"base": "0x2F8", "chip": "16550A", "fifo": {"enabled": true, "trigger": 4}},
                   {"base": "0x3E8", "chip": "16550A", "fifo": {"enabled": true, "trigger": 8}},
                   {"base": "0x2E8", "chip": "16550A", "fifo": {"enabled": true, "trigger": 14}}]})"},
    {"MeasurementCutByCtrlBreak", "FRAMESET", " /2 /F8N1",
     R"({"ctrlBreak": {"atMicroseconds": 10000, "key": "break"}})"},
};
const PollCase POLL_SLOW[] = {
    // A wait that starts just before midnight and misses its target.
    {"Midnight", "FRAMESET", " /3 /F7E1", R"({"tickCount": "0x1800AE"})"},
    // A register set whose IIR says FIFOs on, nothing pending, whatever is
    // done: the measurement runs out its 40 ticks.
    {"MeasurementThatTimesOut", "DTR", " /1",
     R"({"uarts": [{"base": "0x3F8", "chip": "chaos",
                    "script": [1,0, 1,0, 0,193, 1,0, 1,0, 1,96, 1,0, 1,0]}]})"},
};

// The first trace event where the skipping run differs (or the counts).
std::string FirstDifference(const Seen& skipped, const Seen& one) {
    for (size_t i = 0; i < one.trace.size() && i < skipped.trace.size(); ++i) {
        if (skipped.trace[i] == one.trace[i]) continue;
        return "event " + std::to_string(i + 1) + ": \"" + sim::FormatTraceEvent(skipped.trace[i]) +
               "\" at " + std::to_string(skipped.trace[i].ns) + " ns, one by one \"" +
               sim::FormatTraceEvent(one.trace[i]) + "\" at " + std::to_string(one.trace[i].ns) + " ns";
    }
    return std::to_string(skipped.trace.size()) + " events, one by one " + std::to_string(one.trace.size());
}

class PollingLoopRuns : public testing::TestWithParam<PollCase> {};

TEST_P(PollingLoopRuns, SkippedRoundsLeaveEverythingAsRunningEachRound) {
    const PollCase& c = GetParam();
    sim::MachineConfig config = sim::DefaultMachine();
    std::string error;
    ASSERT_TRUE(std::string(c.machine).empty() || sim::ParseMachineConfig(c.machine, config, error)) << error;
    sim::cpu::ComImage image;
    ASSERT_TRUE(sim::cpu::LoadBuiltProgram(BUILD_DIRECTORY, c.program, image, error)) << error;
    sim::cpu::BinaryProgram com(image);
    for (sim::cpu::BinaryProgram* binary : {static_cast<sim::cpu::BinaryProgram*>(nullptr), &com}) {
        SCOPED_TRACE(std::string(c.program) + c.tail + (binary ? ", the .COM" : ", the host build"));
        const Seen one = RunOnce(config, c.program, c.tail, false, binary);
        const Seen skipped = RunOnce(config, c.program, c.tail, true, binary);
        EXPECT_TRUE(one.result.exited);
        EXPECT_EQ(one.skipped, 0u);
        EXPECT_GT(skipped.skipped, 10000u) << "the waits were skipped";
        EXPECT_EQ(one.keyOutsideAPoll, "") << "the key comes inside a polling loop";
        EXPECT_EQ(skipped.result.output, one.result.output);
        EXPECT_EQ(skipped.report, one.report);
        if (skipped.digest == one.digest) continue;
        ADD_FAILURE() << "the traces differ; "
                      << FirstDifference(RunOnce(config, c.program, c.tail, true, binary, true),
                                         RunOnce(config, c.program, c.tail, false, binary, true));
    }
}

std::string CaseName(const testing::TestParamInfo<PollCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Sample, PollingLoopRuns, testing::ValuesIn(POLL_SAMPLE), CaseName);
// Left out of ctest (CMakeLists.txt); ./check fuzz runs them with the sample.
INSTANTIATE_TEST_SUITE_P(Slow, PollingLoopRuns, testing::ValuesIn(POLL_SLOW), CaseName);

// A poll with interrupts disabled never sees the count change: the run ends
// at the time limit, also when the reads are skipped.
TEST(PollingLoops, APollThatNothingEndsRunsIntoTheTimeLimit) {
    sim::cpu::ComImage image;
    image.fileName = "POLL.COM";
    // cli; mov ax,40h; mov es,ax; l: mov ax,[es:6Ch]; jmp l
    image.bytes = {0xFA, 0xB8, 0x40, 0x00, 0x8E, 0xC0, 0x26, 0xA1, 0x6C, 0x00, 0xEB, 0xFA};
    image.codeStart = 0x100;
    image.codeEnd = image.imageEnd = image.bssEnd = static_cast<uint16_t>(0x100 + image.bytes.size());
    image.stackTop = 0xFFFE;
    image.entry386 = 0x100;
    image.cli = {0x100};
    sim::cpu::BinaryProgram program(image);
    sim::Machine m(sim::DefaultMachine());
    m.SetTimeLimitNs(5ull * sim::TICK_PERIOD_NS);
    const sim::RunResult r = m.Run(program, "");
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(m.TickCount(), 0x1000u) << "no tick while interrupts are disabled";
    EXPECT_GT(m.SkippedPollSteps(), 100000u);
}

}  // namespace
