// COMINFO on machines of every kind: the line each port gets, and the
// machine after the run as it was before (every UART register that reads
// back, the FIFO state, the BIOS words, the vectors, BREAK, the cache).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/chips.h"
#include "sim/machine.h"
#include "sim/machine_file.h"
#include "tests/frame_fixture.h"
#include "tests/trace_queries.h"
#include "utilities/programs.h"

namespace {

using namespace frametest;

const std::string HEADING = "Port Addr Found in  BIOS UART   FIFO     Data rate     Format    DTR RTS OUT2";
const std::string DONE = "\r\n     The ports are shown as they were found. Nothing was changed.\r\n";

// The table COMINFO wrote: the port lines after the heading, up to the
// message (a detected port's second line, its interrupt and input lines, is
// tested in irq_probe_test.cpp).
std::vector<std::string> Rows(const std::string& output) {
    std::vector<std::string> rows;
    const size_t heading = output.find(HEADING + "\r\n");
    if (heading == std::string::npos) return rows;
    size_t at = heading + HEADING.size() + 2;
    for (size_t end; (end = output.find("\r\n", at)) != std::string::npos && end != at; at = end + 2) {
        if (output.compare(at, 3, "COM") == 0) rows.push_back(output.substr(at, end - at));
    }
    return rows;
}

// Every field of the machine that a run must leave as it was.
void ExpectMachineAsFound(const sim::Machine& m, const sim::MachineConfig& before) {
    for (const auto& device : m.Devices()) {
        const std::optional<sim::DeviceState> state = device->State();
        if (!state) continue;
        const sim::UartConfig& was = state->configured;
        const sim::UartConfig& is = state->now;
        SCOPED_TRACE("UART at " + std::to_string(was.base));
        // A latch that does not hold reads back the same before and after;
        // what it was last written is the model's own.
        if (was.chip != "latch-unstable") {
            EXPECT_EQ(is.divisor, was.divisor);
        }
        EXPECT_EQ(is.lcr, was.lcr);
        EXPECT_EQ(is.mcr, was.mcr);
        EXPECT_EQ(is.ier, was.ier);
        EXPECT_EQ(is.scr, was.scr);
        // An early 16550's FIFO bit goes back on; its trigger level cannot
        // be read back and means nothing on FIFOs that do not work.
        EXPECT_EQ(is.fifo.enabled, was.fifo.enabled);
        if (was.fifo.enabled && sim::FindChip(was.chip)->fifo == sim::FifoKind::WORKING) {
            EXPECT_EQ(is.fifo.trigger, was.fifo.trigger);
        }
    }
    for (uint16_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(m.BiosWord(static_cast<uint16_t>(2 * slot)), before.biosCom[slot]);
    EXPECT_EQ(m.Vector(0x1B).offset, before.ctrlBreakVector.offset);
    EXPECT_EQ(m.Vector(0x1B).segment, before.ctrlBreakVector.segment);
    EXPECT_EQ(m.Vector(0x23).offset, before.ctrlCVector.offset);
    EXPECT_EQ(m.Vector(0x23).segment, before.ctrlCVector.segment);
    EXPECT_EQ(m.BreakState(), before.breakState);
    if (before.smartdrv) {
        EXPECT_EQ(m.Smartdrv()->Drives(), *before.smartdrv);
    }
}

TEST(Cominfo, EachPortItsLineAndTheMachineAsFound) {
    static const struct {
        const char* what;
        const char* tail;
        const char* machine;  // JSON over a machine with no UART
        std::vector<std::string> rows;
    } CASES[] = {
        {"the built-in machine",
         "",
         nullptr,
         {"COM1 03F8 ISA table COM1 16550A off      9600          8N1       off off off",
          "COM2 02F8 ISA table COM2 16550A on, 14   9600          8N1       off off off",
          "COM3 03E8 ISA table COM3 16450  none     9600          8N1       off off off",
          "COM4 02E8 ISA table -    nothing answers"}},
        {"every chip, odd settings",
         " /0",
         R"({"uarts": [{"base": "0x3F8", "chip": "8250", "divisor": 7, "lcr": "0x00", "mcr": "0x09"},
                       {"base": "0x2F8", "chip": "16550", "divisor": 1047, "lcr": "0x44", "scr": "0x9C",
                        "fifo": {"enabled": true, "trigger": 14}},
                       {"base": "0x3E8", "chip": "16550A", "divisor": 3, "lcr": "0x5E", "mcr": 3, "ier": 15,
                        "fifo": {"enabled": true, "trigger": 1}},
                       {"base": "0x2E8", "chip": "16550A", "divisor": 2, "lcr": "0x2A", "scr": 1,
                        "fifo": {"enabled": true, "trigger": 4}}],
             "biosCom": ["0x3F8", "0x2F8", "0x3E8", "0x2E8"]})",
         {"COM1 03F8 ISA table COM1 8250   none     divisor 7     5N1       on  off on",
          // The widest format runs into the DTR column: a blank keeps them apart.
          "COM2 02F8 ISA table COM2 16550  unusable 110           5N1.5 break off off off",
          "COM3 03E8 ISA table COM3 16550A on, 1    38400         7E2 break on  on  off",
          "COM4 02E8 ISA table COM4 16550A on, 4    57600         7M1       off off off"}},
        {"FIFOs on at trigger 8, a 16450 where a variable says",
         "",
         R"({"environment": ["XJVCOM6=/A2A0"],
             "uarts": [{"base": "0x3F8", "chip": "16550A", "fifo": {"enabled": true, "trigger": 8}, "lcr": "0x3A"},
                       {"base": "0x2A0", "chip": "16450", "divisor": 384, "scr": "0xEE"}],
             "biosCom": ["0x3F8", 0, 0, 0]})",
         {"COM1 03F8 ISA table COM1 16550A on, 8    9600          7S1       off off off",
          "COM2 02F8 ISA table -    nothing answers", "COM3 03E8 ISA table -    nothing answers",
          "COM4 02E8 ISA table -    nothing answers",
          "COM6 02A0 XJVCOM6   -    16450  none     300           8N1       off off off"}},
        {"the BIOS word where the table's address is empty",
         " /2",
         R"({"uarts": [{"base": "0x2E0", "chip": "16450"}], "biosCom": ["0x3F8", "0x2E0", 0, 0]})",
         {"COM2 02E0 BIOS word COM2 16450  none     9600          8N1       off off off"}},
        {"an address on the command line",
         " /A2A8",
         R"({"uarts": [{"base": "0x2A8", "chip": "16550A", "mcr": "0x0B"}]})",
         {"COM1 02A8 /A switch -    16550A off      9600          8N1       on  on  on"}},
        {"a port with no address", " /5", R"({})", {"COM5 no address"}},
        // A pending modem status change (read away before the measurement)
        // and an open divisor latch (closed for it) do not hide the level.
        {"a modem status change pending, a divisor latch open",
         " /0",
         R"({"uarts": [{"base": "0x3F8", "chip": "16550A", "ier": 13, "msrDeltas": "0x0F",
                        "fifo": {"enabled": true, "trigger": 4}},
                       {"base": "0x2F8", "chip": "16550A", "lcr": "0x83", "fifo": {"enabled": true, "trigger": 8}}]})",
         {"COM1 03F8 ISA table COM1 16550A on, 4    9600          8N1       off off off",
          "COM2 02F8 ISA table COM2 16550A on, 8    9600          8N1       off off off",
          "COM3 03E8 ISA table COM3 nothing answers", "COM4 02E8 ISA table -    nothing answers"}},
        {"a register set that is no UART",
         " /1",
         R"({"uarts": [{"base": "0x3F8", "chip": "latch-unstable", "rbrScript": [0, 0, 112, 130, 147]}]})",
         {"COM1 03F8 ISA table COM1 type 6 -        divisor 0     8N1       off off off"}},
        {"Micro Channel",
         "",
         R"({"bus": "mca", "uarts": [{"base": "0x3220", "chip": "16550A"}], "biosCom": ["0x3F8", "0x2F8", 0, 0]})",
         {"COM1 03F8 MCA table COM1 nothing answers", "COM2 02F8 MCA table COM2 nothing answers",
          "COM3 3220 MCA table -    16550A off      9600          8N1       off off off",
          "COM4 3228 MCA table -    nothing answers", "COM5 4220 MCA table -    nothing answers",
          "COM6 4228 MCA table -    nothing answers", "COM7 5220 MCA table -    nothing answers",
          "COM8 5228 MCA table -    nothing answers"}},
        // In a DOS box detection leaves out the interrupt enable test, which
        // this register set (every register holds what is written) fails.
        {"a Windows DOS box",
         " /1",
         R"({"windows": 3, "uarts": [{"base": "0x3F8", "chip": "chaos",
             "script": [1,0, 1,85, 0,1, 1,0, 1,0, 1,96, 1,0, 1,0]}], "smartdrv": {"C": 0}, "breakState": 1})",
         {"COM1 03F8 ISA table COM1 16450  none     divisor 21760 5N1       off off off"}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        sim::MachineConfig config = c.machine ? BareMachine() : sim::DefaultMachine();
        std::string error;
        ASSERT_TRUE(!c.machine || sim::ParseMachineConfig(c.machine, config, error)) << error;
        SimRun run = RunProgramOn(COMINFO_PROGRAM, config, c.tail, true);
        ASSERT_TRUE(run.result.exited);
        EXPECT_EQ(Rows(run.Output()), c.rows);
        EXPECT_TRUE(EndsWith(run.Output(), Paused(DONE)));
        ExpectMachineAsFound(*run.machine, config);
    }
}

// COMINFO makes no COM4 probe at start-up, which would write that port's
// scratch register: port 4 is looked at only when it is shown, and then
// left as found.
TEST(Cominfo, Com4IsLookedAtOnlyWhenShown) {
    sim::MachineConfig config = BareMachine();
    sim::UartConfig com4;
    com4.base = 0x2E8;
    com4.chip = "16550A";
    com4.scr = 0xA7;
    com4.fifo = {true, 8};
    config.uarts = {com4};
    for (const char* tail : {" /1", " /4"}) {
        SCOPED_TRACE(tail);
        SimRun run = RunProgramOn(COMINFO_PROGRAM, config, tail, true);
        ASSERT_TRUE(run.result.exited);
        const bool shown = std::string(tail) == " /4";
        EXPECT_EQ(Has(run.machine->TraceEvents(), "IN8 02EE"), shown);
        EXPECT_FALSE(Has(run.machine->TraceEvents(), "OUT16 42E8")) << "no look for the 8514/A";
        ExpectMachineAsFound(*run.machine, config);
    }
}

TEST(Cominfo, SwitchErrorsAndHelpAsInTheFamily) {
    static const struct {
        const char* tail;
        Ending ending;
    } CASES[] = {
        {" /?", Ending::HELP}, {" /9", Ending::COMMAND_LINE_ERROR}, {" 1", Ending::COMMAND_LINE_ERROR}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.tail);
        FrameRun run = RunFrame(COMINFO_PROGRAM, BareMachine(), c.tail);
        EXPECT_EQ(run.Output(), ExpectedOutput(COMINFO_PROGRAM, c.ending));
        EXPECT_EQ(run.sim.machine->IoAccesses(), 0u);
    }
}

}  // namespace
