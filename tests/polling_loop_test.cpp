// Polling loops over the timer tick word are accounted in one piece instead
// of round by round: each run below is made both ways, as the host build and
// as the .COM, and everything a user or a tool outside can see must be the
// same: output, report, and the trace event for event with its times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/cpu/binary_program.h"
#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim/program_list.h"
#include "sim/report.h"
#include "sim/run_bound.h"
#include "tests/trace_queries.h"

namespace {

struct Seen {
    sim::RunResult result;
    std::string report;
    std::vector<sim::TraceEvent> trace;
    uint64_t skipped = 0;
};

Seen RunOnce(const sim::MachineConfig& config, const std::string& program, const std::string& tail, bool skip,
             sim::cpu::BinaryProgram* binary) {
    sim::Machine m(config);
    m.EnableTrace(true);
    m.SetPollSkipping(skip);
    m.SetTimeLimitNs(sim::MAX_RUN_NS);
    Seen s;
    s.result = binary ? m.Run(*binary, tail) : m.Run(*sim::FindProgram(program), tail);
    s.report = sim::ReportJson(m, s.result);
    s.trace = m.TraceEvents();
    s.skipped = m.SkippedPollSteps();
    return s;
}

TEST(PollingLoops, SkippedRoundsLeaveEverythingAsRunningEachRound) {
    static const struct {
        const char* what;
        const char* program;
        const char* tail;
        const char* machine;
    } CASES[] = {
        // The 16450 at 3E8h: one two-tick wait in identification.
        {"a chip without FIFO", "BAUDSET", " /3 /S9600", ""},
        // Seven two-tick waits on a register set whose latch does not hold.
        {"an unstable latch", "UartInit", " /1",
         R"({"uarts": [{"base": "0x3F8", "chip": "latch-unstable", "rbrScript": [0, 0, 112, 130, 147]}]})"},
        // A wait that starts just before midnight and misses its target.
        {"midnight", "FRAMESET", " /3 /F7E1", R"({"tickCount": "0x1800AE"})"},
        // The break key falls inside a wait: the skip must stop short of it.
        {"Ctrl-Break in a wait", "BAUDSET", " /3 /S9600",
         R"({"ctrlBreak": {"atMicroseconds": 60000, "key": "break"}})"},
        {"Ctrl-C in a wait", "DTR", " /3 /OFF", R"({"ctrlBreak": {"atMicroseconds": 61234, "key": "c"}})"},
        // The FIFO measurement polls IIR between tick reads: skipped up to
        // each character's arrival or the THR-empty indication.
        {"a FIFO measurement", "BAUDSET", " /2 /S9600", ""},
        {"FIFOs at every trigger", "UartInit", " /0",
         R"({"uarts": [{"base": "0x3F8", "chip": "16550A", "fifo": {"enabled": true, "trigger": 1}},
                       {"base": "0x2F8", "chip": "16550A", "fifo": {"enabled": true, "trigger": 4}},
                       {"base": "0x3E8", "chip": "16550A", "fifo": {"enabled": true, "trigger": 8}},
                       {"base": "0x2E8", "chip": "16550A", "fifo": {"enabled": true, "trigger": 14}}]})"},
        // A register set whose IIR says FIFOs on, nothing pending, whatever
        // is done: the measurement runs out its 40 ticks.
        {"a measurement that times out", "DTR", " /1",
         R"({"uarts": [{"base": "0x3F8", "chip": "chaos",
                        "script": [1,0, 1,0, 0,193, 1,0, 1,0, 1,96, 1,0, 1,0]}]})"},
        {"a measurement cut by Ctrl-Break", "FRAMESET", " /2 /F8N1",
         R"({"ctrlBreak": {"atMicroseconds": 10000, "key": "break"}})"},
    };
    for (const auto& c : CASES) {
        sim::MachineConfig config = sim::DefaultMachine();
        std::string error;
        ASSERT_TRUE(std::string(c.machine).empty() || sim::ParseMachineConfig(c.machine, config, error))
            << error;
        sim::cpu::ComImage image;
        ASSERT_TRUE(sim::cpu::LoadBuiltProgram(BUILD_DIRECTORY, c.program, image, error)) << error;
        sim::cpu::BinaryProgram com(image);
        for (sim::cpu::BinaryProgram* binary : {static_cast<sim::cpu::BinaryProgram*>(nullptr), &com}) {
            SCOPED_TRACE(std::string(c.what) + (binary ? ", the .COM" : ", the host build"));
            const Seen one = RunOnce(config, c.program, c.tail, false, binary);
            const Seen skipped = RunOnce(config, c.program, c.tail, true, binary);
            EXPECT_TRUE(one.result.exited);
            EXPECT_EQ(one.skipped, 0u);
            EXPECT_GT(skipped.skipped, 10000u) << "the waits were skipped";
            for (size_t i = 1; i < one.trace.size(); ++i) {
                if (!EventPattern("IRQ1 CTRL-C").Matches(one.trace[i]) &&
                    !EventPattern("IRQ1 CTRL-BREAK").Matches(one.trace[i]))
                    continue;
                const sim::TraceEvent& before = one.trace[i - 1];
                const bool polling = EventPattern("RDBIOS 006C").Matches(before) ||
                                     EventPattern("DELAY").Matches(before) ||
                                     EventPattern("IN8").Matches(before);
                EXPECT_TRUE(polling) << "the key comes inside a polling loop, after "
                                     << sim::FormatTraceEvent(before);
            }
            EXPECT_EQ(skipped.result.output, one.result.output);
            EXPECT_EQ(skipped.report, one.report);
            ASSERT_EQ(skipped.trace.size(), one.trace.size());
            for (size_t i = 0; i < one.trace.size(); ++i) {
                if (skipped.trace[i] == one.trace[i]) continue;
                ADD_FAILURE() << "event " << i + 1 << ": \"" << sim::FormatTraceEvent(skipped.trace[i])
                              << "\" at " << skipped.trace[i].ns << " ns, one by one \""
                              << sim::FormatTraceEvent(one.trace[i]) << "\" at " << one.trace[i].ns << " ns";
                break;
            }
        }
    }
}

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
