// Start-up's COM4 probe: where it stops, and that it makes termination put
// port 4's FIFO back even when the program works on another port.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/machine_file.h"
#include "tests/layer_fixture.h"
#include "tests/trace_queries.h"
#include "utilities/programs.h"

namespace {

// The probe's own accesses: up to the detection of port 4 (its first look at
// IIR) or the banner that follows the probe.
size_t ProbeEvents(const SimRun& run, const EventPattern& pattern) {
    // IN8 at 2EAh or 322Ah is port 4's first IIR read on an ISA or Micro Channel bus, and DosWrite
    // is the banner. Whichever comes first ends the count.
    const EventPattern ends[] = {"IN8 02EA", "IN8 322A", "DosWrite"};
    size_t n = 0;
    for (const sim::TraceEvent& e : run.machine->TraceEvents()) {
        if (std::any_of(std::begin(ends), std::end(ends),
                        [&](const EventPattern& end) { return end.Matches(e); }))
            break;
        // The match is a bool, which adds 0 or 1 to the count.
        n += pattern.Matches(e);
    }
    return n;
}

TEST(Com4Probe, StopsAtTheFirstSignThatNoUartAnswersAt2E8) {
    static const struct {
        const char* name;
        bool display;
        bool uart;
        uint8_t msrDeltas;
        const char* bus;
        // Expected counts before the stop point. A zero for scratch means the probe gave up after
        // the MSR reads.
        size_t msrReads;  // IN8 02EE
        size_t scratch;   // OUT8 02EF 55
        bool detected;    // accesses to port 4's other registers
        // Port 4's base plus 3; the value only matters when detected is true.
        uint16_t detectAt;
    } CASES[] = {
        {"8514/A answers", true, true, 0, "isa", 0, 0, false, 0},
        {"nothing at 2E8: the scratch register does not hold 55h", false, false, 0, "isa", 2, 1, false, 0},
        {"a modem status change at the first read: the two MSR reads differ", false, true, 0x01, "isa", 2, 0,
         false, 0},
        {"a UART: detected", false, true, 0, "isa", 2, 1, true, 0x2EB},
        {"Micro Channel: port 4 is 3228", false, true, 0, "mca", 2, 1, true, 0x322B},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        sim::MachineConfig config = BareMachine();
        std::string error;
        ASSERT_TRUE(sim::ParseMachineConfig(std::string("{\"bus\": \"") + c.bus + "\"}", config, error));
        config.display8514 = c.display;
        if (c.uart) {
            config.uarts.push_back(Uart(0x2E8, "16550A"));
            // With 01h the UART reports a modem status change, so the probe's two MSR reads
            // differ, as the case names.
            config.uarts.back().msrDeltas = c.msrDeltas;
        }
        SimRun run = RunProgramOn(BIOSXCHG_PROGRAM, config, " /1 /2", true);
        ASSERT_TRUE(run.result.exited);
        // Every case expects these two 16-bit writes, so the 8514/A check comes first whatever is
        // at 2E8h.
        EXPECT_EQ(ProbeEvents(run, "OUT16 42E8"), 2u);
        EXPECT_EQ(ProbeEvents(run, "IN8 02EE"), c.msrReads);
        EXPECT_EQ(ProbeEvents(run, "OUT8 02EF 55"), c.scratch);
        // Builds the pattern for detection's first write of AAh to base+3. When nothing is
        // detected, detectAt is 0 and the pattern "OUT8 0000 AA" must not occur.
        char lcr[16];
        snprintf(lcr, sizeof lcr, "OUT8 %04X AA", c.detectAt);
        EXPECT_EQ(Count(run.machine->TraceEvents(), lcr), c.detected ? 1u : 0u)
            << "detection's first register test";
    }
}

TEST(Com4Probe, Port4sFifoIsPutBackThoughTheProgramWorkedOnPort1) {
    sim::MachineConfig config = BareMachine();
    sim::UartConfig com4 = Uart(0x2E8, "16550A");
    // Port 4 starts with its FIFO on at trigger 4, which termination is expected to restore.
    com4.fifo = {true, 4};
    config.uarts = {Uart(0x3F8, "16550A"), com4};
    // The divisor is changed on port 1 only, so port 4 is touched only by start-up and
    // termination.
    SimRun run = RunProgramOn(BAUDSET_PROGRAM, config, " /1 /S9600", true);
    ASSERT_TRUE(run.result.exited);
    nlohmann::json uart = UartReport(*run.machine, 0x2E8);
    EXPECT_TRUE(uart["fifo"]["enabled"].get<bool>());
    EXPECT_EQ(uart["fifo"]["trigger"].get<int>(), 4);
    // A single write of 4Fh to port 4's FCR at termination restores the FIFO state.
    EXPECT_EQ(Count(run.machine->TraceEvents(), "OUT8 02EA 4F"), 1u)
        << "termination's FIFO enable with trigger 4";
    // Divisor 12 is what port 4 had before the run, showing that the 9600 setting went to port 1.
    EXPECT_EQ(Hex(uart["divisor"]), 12) << "untouched: the default divisor";
}

}  // namespace
