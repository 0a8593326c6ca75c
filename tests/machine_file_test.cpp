// The machine file: what it refuses and how the message names the field, the
// starting break vectors, and a report read back as the machine it describes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "sim/machine_file.h"
#include "sim/report.h"
#include "tests/sim_fixture.h"
#include "tests/trace_queries.h"
#include "utilities/programs.h"

namespace {

using json = nlohmann::ordered_json;

// Every refused file must give a one-line message naming the field by its path: quoted, with list
// indexes and nested keys such as "uarts[0].fifo.trigger". Where a limit is involved, 1573040 is
// 0x1800B0 in decimal, so a number and a hex string are held to the same 0x1800AF limit.
TEST(MachineFile, RefusesWithOneLineNamingTheField) {
    // In the overlap cases each device covers base to base+7. 0x3FC falls inside 0x3F8..0x3FF.
    // 0x3F1..0x3F8 reaches 0x3F8. 0xFFFC..0x0003 wraps past 0xFFFF and so covers 0x0002.
    static const struct {
        const char* file;
        const char* error;  // the whole message, or its start when it ends in "..."
    } CASES[] = {
        {"[]", "the machine file must be one JSON object"},
        {"[{\"bus\": \"isa\"}]", "the machine file must be one JSON object"},
        {"5", "the machine file must be one JSON object"},
        {"null", "the machine file must be one JSON object"},
        {R"({"uarts": [[]]})", R"("uarts[0]": must be an object)"},
        {R"({"uarts": [{"base": "0x3F8", "fifo": [1]}]})", R"("uarts[0].fifo": must be an object)"},
        {R"({"ctrlBreak": [1000, "c"]})", R"("ctrlBreak": must be an object)"},
        {R"({"vectors": ["0070:01D4"]})", R"("vectors": must be an object)"},
        {R"({"tickCount": "0x1800B0"})", R"("tickCount": must be at most 0x1800AF)"},
        {R"({"tickCount": 1573040})", R"("tickCount": must be at most 0x1800AF)"},
        {R"({"uarts": [{"base": "0x3F8", "lcr": 256}]})", R"("uarts[0].lcr": must be at most 0xFF)"},
        {R"({"uarts": [{"base": 65536}]})", R"("uarts[0].base": must be at most 0xFFFF)"},
        {R"({"uarts": [{"base": "0x3F8", "msrDeltas": 16}]})",
         R"("uarts[0].msrDeltas": must be at most 0xF)"},
        {R"({"typeAhead": 16})", R"("typeAhead": must be at most 0xF)"},
        {R"({"uarts": [{"base": "0x3F8", "irq": 16}]})", R"("uarts[0].irq": must be at most 0xF)"},
        {R"({"uarts": [{"base": "0x3F8", "out2Wired": 1}]})",
         R"("uarts[0].out2Wired": must be true or false)"},
        {R"({"uarts": [{"base": "0x3F8", "inputs": "CTS"}]})",
         R"("uarts[0].inputs": must be a list of the input lines that are on (CTS, DSR, RI, DCD))"},
        {R"({"uarts": [{"base": "0x3F8", "inputs": ["CTS", "cts"]}]})",
         R"("uarts[0].inputs[1]": "cts" is not CTS, DSR, RI or DCD)"},
        {R"({"breakState": 2})", R"("breakState": must be 0 or 1)"},
        {R"({"uarts": [{"base": "0x3F8", "fifo": {"trigger": 16}}]})",
         R"("uarts[0].fifo.trigger": must be 1, 4, 8 or 14)"},
        {R"({"uarts": [{"base": "0x3F8"}, {"base": "0x3F8", "chip": "8250"}]})",
         R"("uarts[1].base": 0x03F8 overlaps 0x03F8 of uarts[0] (each device decodes its base to base+7))"},
        {R"({"uarts": [{"base": "0x3F8"}, {"base": "0x2F8"}, {"base": "0x3FC", "chip": "chaos"}]})",
         R"("uarts[2].base": 0x03FC overlaps 0x03F8 of uarts[0] (each device decodes its base to base+7))"},
        {R"({"uarts": [{"base": "0x3F8", "chip": "chaos"}, {"base": "0x3F1"}]})",
         R"("uarts[1].base": 0x03F1 overlaps 0x03F8 of uarts[0] (each device decodes its base to base+7))"},
        {R"({"uarts": [{"base": "0xFFFC", "chip": "chaos"}, {"base": "0x0002"}]})",
         R"("uarts[1].base": 0x0002 overlaps 0xFFFC of uarts[0] (each device decodes its base to base+7))"},
        {R"({"vectors": {"1B": "0070:01D4:"}})",
         R"("vectors.1B": must be a string "SSSS:OOOO", segment and offset in hex)"},
        {R"({"vectors": {"23": "70"}})",
         R"("vectors.23": must be a string "SSSS:OOOO", segment and offset in hex)"},
        {R"({"vectors": {"23": "12345:0000"}})",
         R"("vectors.23": must be a string "SSSS:OOOO", segment and offset in hex)"},
        {R"({"vectors": {"23": 4660}})",
         R"("vectors.23": must be a string "SSSS:OOOO", segment and offset in hex)"},
        {R"({"vectors": {"1C": "0070:01D4"}})", R"("vectors.1C": is not a field of the machine file)"},
        {R"({"uarts": [{"base": "0x3F8", "lsr": "0x60"}]})",
         R"("uarts[0].lsr": is what a report shows after the run, read only from a report (a file with "run"))"},
        {R"({"uarts": [{"base": "0x3F8", "chip": "chaos", "reads": 3}]})",
         R"("uarts[0].reads": is what a report shows after the run, read only from a report (a file with "run"))"},
        {R"({"run": true})", R"("run": must be an object (a report's outcome of the run))"},
        {R"({"run": {}, "uarts": [{"base": "0x3F8", "txCount": 0, "dsr": 1}]})",
         R"("uarts[0].dsr": is not a field of the machine file)"},
        {R"({"uarts": [{"base": "0x3F8"}], "vectors": {}, "speed": 1})",
         R"("speed": is not a field of the machine file)"},
        // What the file says is refused rather than dropped or changed.
        {R"({"uarts": [{"base": "0x3F8", "chip": "16450", "fifo": {"enabled": true}}]})",
         R"("uarts[0].fifo.enabled": the chip "16450" has no FIFOs)"},
        {R"({"uarts": [{"base": "0x3F8", "chip": "chaos", "fifo": {"enabled": true, "trigger": 4}}]})",
         R"("uarts[0].fifo.enabled": the chip "chaos" has no FIFOs)"},
        {R"({"uarts": [{"base": "0x3F8", "divisor": 1.5}]})", R"("uarts[0].divisor": must be an integer)"},
        {R"({"dosVersion": 2.0})", R"("dosVersion": must be an integer)"},
        {R"({"dosVersion": 5, "windows": 0, "dosVersion": 6})", R"("dosVersion": is given twice)"},
        {R"({"uarts": [{"base": "0x3F8"}, {"base": "0x2F8", "fifo": {"enabled": true, "enabled": false}}]})",
         R"("uarts[1].fifo.enabled": is given twice)"},
        {R"({"smartdrv": {"C": 0, "C": 1}})", R"("smartdrv.C": is given twice)"},
        // The parser's own words, with the line and column, without its prefix.
        {"{\"bus\": ",
         "the machine file is not JSON: line 1, column 9: syntax error while parsing value ..."},
        {"{\n  \"dosVersion\": 5,\n  \"bus\": isa\n}",
         "the machine file is not JSON: line 3, column 10: syntax error while parsing value - invalid "
         "literal; "
         "last read: '\"bus\": i'"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.file);
        // Parsing starts from the full built-in machine, so the check at the end can see a refused
        // file that changed even one field.
        sim::MachineConfig config = sim::DefaultMachine();
        // This snapshot is taken before parsing; the last check compares the config against it.
        const std::string before = sim::MachineConfigJson(config);
        std::string error;
        EXPECT_FALSE(sim::ParseMachineConfig(c.file, config, error));
        const std::string expected = c.error;
        // A trailing "..." marks a prefix match, so only the parser's wording before it is pinned.
        // An expected text of just "..." is not long enough and would be compared whole.
        if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0) {
            EXPECT_EQ(error.substr(0, expected.size() - 3), expected.substr(0, expected.size() - 3));
        } else {
            EXPECT_EQ(error, expected);
        }
        // A newline anywhere in the message fails the case, including inside the parser's quoted
        // text.
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
        EXPECT_EQ(sim::MachineConfigJson(config), before) << "a refused file changes nothing";
    }
}

// These cases sit just inside the rules refused above. 0x3F0..0x3F7 ends before 0x3F8, and 0x400
// starts after 0x3FF. 0xFFF8..0xFFFF ends at the top without wrapping, so 0x0000 is free, unlike
// 0xFFFC with 0x0002.
TEST(MachineFile, AcceptsWhatTheRulesAllow) {
    static const struct {
        const char* file;
        const char* name;
    } CASES[] = {
        {R"({"uarts": [{"base": "0x3F0"}, {"base": "0x3F8", "chip": "chaos"}, {"base": "0x400"}]})",
         "devices side by side"},
        {R"({"uarts": [{"base": "0xFFF8", "chip": "chaos"}, {"base": "0x0000"}]})",
         "either end of the I/O space"},
        {R"({"tickCount": "0x1800AF", "typeAhead": 15, "breakState": 1})", "the limits themselves"},
        {R"({"vectors": {"1B": "1000:0104"}})", "one vector"},
        {R"({"uarts": [{"base": "0x3F8", "irq": 15, "out2Wired": false, "inputs": ["DCD", "RI", "DSR", "CTS"]},
              {"base": "0x2F8", "irq": null, "inputs": []}, {"base": "0x3E8", "chip": "chaos", "irq": 4}]})",
         "every wiring field"},
        {R"({"vectors": {"1B": "a:b", "23": "FFFF:ffff"}})", "short and lower-case hex"},
        {R"({"run": {"exitCode": 0}, "uarts": [{"base": "0x3F8", "iir": "0xC1", "lsr": "0x60", "msr": "0x00",
              "rxCount": 0, "txCount": 0, "lineCharacters": 0}, {"base": "0x2F8", "chip": "chaos", "script": [],
              "reads": 1, "writes": 2}]})",
         "a report's status fields"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        sim::MachineConfig config = sim::DefaultMachine();
        std::string error;
        // Only acceptance is checked here; what the parsed config holds is checked by the
        // read-back tests below.
        EXPECT_TRUE(sim::ParseMachineConfig(c.file, config, error)) << error;
    }
}

// Every field of the machine file away from the built-in machine's value, and
// every kind of device, a chaos device among the UARTs.
sim::MachineConfig EveryFieldSet() {
    // Each assignment must differ from DefaultMachine's value, because
    // ReportReadsBackAsTheSameMachine fails on any top-level field left at the built-in value.
    sim::MachineConfig c;
    c.modelByte = 0xF8;
    c.configTable = false;
    c.featureByte1 = 0x72;
    c.rtcRunning = false;
    c.dosVersion = 20;
    c.windows = 0x03;
    c.breakState = 1;
    c.biosCom[0] = 0x2F8;
    c.biosCom[1] = 0x3F8;
    c.biosCom[2] = 0x2E8;
    c.biosCom[3] = 0x3E8;
    c.tickCount = 0x1800AF;
    c.environment = {"XJVCOM1=/A3F8", "A=1"};
    c.typeAhead = 3;
    auto uart = [](uint16_t base, const char* chip) {
        sim::UartConfig u;
        u.base = base;
        u.chip = chip;
        return u;
    };
    sim::UartConfig u8250 = uart(0x3F8, "8250");
    u8250.divisor = 0x0060;
    u8250.lcr = 0x1B;
    u8250.mcr = 0x0B;
    u8250.ier = 0x05;
    u8250.scr = 0x5A;
    u8250.msrDeltas = 0x0F;
    u8250.fifo = {false, 4};
    sim::UartConfig chaos = uart(0x4220, "chaos");
    chaos.script = {1, 0x55, 2, 0, 3, 0xF0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x99, 0x42};
    sim::UartConfig u16450 = uart(0x2F8, "16450");
    u16450.divisor = 0x0001;
    u16450.lcr = 0x07;
    u16450.mcr = 0x03;
    u16450.ier = 0x0F;
    u16450.scr = 0xA5;
    u16450.msrDeltas = 0x01;
    u16450.fifo = {false, 8};
    sim::UartConfig u16550 = uart(0x3E8, "16550");
    u16550.divisor = 0x0180;
    u16550.lcr = 0x3A;
    u16550.mcr = 0x08;
    u16550.ier = 0x02;
    u16550.scr = 0x01;
    u16550.msrDeltas = 0x04;
    u16550.fifo = {true, 14};
    sim::UartConfig u16550a = uart(0x2E8, "16550A");
    u16550a.divisor = 0x0417;
    u16550a.lcr = 0x1F;
    u16550a.mcr = 0x1F;
    u16550a.ier = 0x01;
    u16550a.scr = 0x80;
    u16550a.msrDeltas = 0x08;
    u16550a.fifo = {true, 4};
    sim::UartConfig unstable = uart(0x3220, "latch-unstable");
    unstable.divisor = 0x0030;
    unstable.lcr = 0x02;
    unstable.mcr = 0x01;
    unstable.ier = 0x04;
    unstable.scr = 0x11;
    unstable.msrDeltas = 0x02;
    unstable.fifo = {false, 14};
    unstable.latchReadback = 0x1234;
    unstable.rbrScript = {0x01, 0x02, 0xFE};
    // This order is the order the read-back test expects the devices to come back in.
    c.uarts = {u8250, chaos, u16450, u16550, u16550a, unstable};
    // Each optional field is given a value so that it appears in the JSON and is compared like the
    // rest.
    c.smartdrv = std::map<char, uint8_t>{{'C', 0x40}, {'D', 0x80}};
    c.ctrlBreak = sim::CtrlBreakConfig{123456, sim::BreakKey::CTRL_BREAK};
    c.display8514 = true;
    c.memoryTop = 0x2345;
    c.ctrlBreakVector = FarPointer{0x5678, 0x1234};
    c.ctrlCVector = FarPointer{0xDEF0, 0x9ABC};
    return c;
}

// A report with what no machine file holds taken out: the outcome of the run
// and what each device shows after it.
json MachinePart(const std::string& report) {
    // MachinePart takes the report apart into just the machine: "run" and the per-device status
    // keys are erased. The parser refuses those keys outside a report, as the lsr and reads cases
    // above show.
    json j = json::parse(report);
    j.erase("run");
    for (json& u : j["uarts"]) {
        for (const char* status :
             {"iir", "lsr", "msr", "rxCount", "txCount", "lineCharacters", "reads", "writes"})
            u.erase(status);
    }
    return j;
}

TEST(MachineFile, ReportReadsBackAsTheSameMachine) {
    const sim::MachineConfig original = EveryFieldSet();
    const json every = json::parse(sim::MachineConfigJson(original));
    const json builtIn = json::parse(sim::MachineConfigJson(sim::DefaultMachine()));
    // The same key count plus a differing value for each built-in key means EveryFieldSet moves
    // every field. A key that MachineConfigJson emits but this case leaves at its built-in value
    // fails the check below.
    ASSERT_EQ(every.size(), builtIn.size());
    for (auto it = builtIn.begin(); it != builtIn.end(); ++it) {
        SCOPED_TRACE(it.key());
        EXPECT_NE(every.at(it.key()), it.value()) << "the case sets every field";
    }

    // Before a run the report is the machine it was made from.
    sim::Machine fresh(original);
    // RunResult{} reports a machine that has never run, so its devices still hold their configured
    // registers.
    const std::string report = sim::ReportJson(fresh, sim::RunResult{});
    sim::MachineConfig readBack = sim::DefaultMachine();
    std::string error;
    ASSERT_TRUE(sim::ParseMachineConfig(report, readBack, error)) << error;
    // Comparing the serialized JSON of both configs catches a field the parser drops or changes on
    // the way back.
    EXPECT_EQ(sim::MachineConfigJson(readBack), sim::MachineConfigJson(original));
    // The report minus its run and status keys must equal the config's own JSON, so a report and a
    // machine file share one layout.
    EXPECT_EQ(json::parse(sim::MachineConfigJson(readBack)), MachinePart(report));
}

// Each program runs against a UART of EveryFieldSet that its tail names: 0x2E8 is the 16550A,
// 0x2F8 the 16450, and 0x3220 the latch-unstable one. Its registers after the run must then
// survive the report and the read-back.
TEST(MachineFile, EveryFieldAReportWritesAfterARunReadsBack) {
    static const struct {
        const char* name;
        const Program& program;
        const char* tail;
    } CASES[] = {
        {"BAUDSET", BAUDSET_PROGRAM, " /A2E8 /S19200"},
        {"FRAMESET", FRAMESET_PROGRAM, " /A2F8 /F7e1"},
        {"UartInit", UARTINIT_PROGRAM, " /0"},
        {"DTR", DTR_PROGRAM, " /A3220 /On"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.name) + c.tail);
        sim::MachineConfig config = EveryFieldSet();
        // The break vectors are DOS's own handlers here, and a Ctrl-C is typed at 1000
        // microseconds. A key during the run then meets DOS's handlers instead of the addresses
        // EveryFieldSet sets.
        config.ctrlBreakVector = sim::DOS_CTRL_BREAK_HANDLER;
        config.ctrlCVector = sim::DOS_CTRL_C_HANDLER;
        config.ctrlBreak = sim::CtrlBreakConfig{1000, sim::BreakKey::CTRL_C};
        SimRun run = RunProgramOn(c.program, config, c.tail);
        const std::string report = sim::ReportJson(*run.machine, run.result);
        // Reading back onto BareMachine, rather than DefaultMachine, means any field the report
        // omits keeps a bare value. It would then differ from MachinePart at the next check.
        sim::MachineConfig readBack = BareMachine();
        std::string error;
        ASSERT_TRUE(sim::ParseMachineConfig(report, readBack, error)) << error;
        EXPECT_EQ(json::parse(sim::MachineConfigJson(readBack)), MachinePart(report));
        // The config had a pending key, but the report does not carry it forward, so a rerun from
        // the report types nothing.
        EXPECT_FALSE(readBack.ctrlBreak.has_value()) << "a key that was typed is not typed again";
        // tickCount comes back as the clock after the run, not the 0x1800AF the config started
        // with.
        EXPECT_EQ(readBack.tickCount, run.machine->TickCount());
        ASSERT_EQ(readBack.uarts.size(), config.uarts.size());
        for (size_t i = 0; i < config.uarts.size(); ++i) {
            // Bases are compared index by index, so the report must keep the configured device
            // order.
            EXPECT_EQ(readBack.uarts[i].base, config.uarts[i].base) << "in the machine's order";
            EXPECT_EQ(readBack.uarts[i].chip, config.uarts[i].chip);
        }
    }
}

// DOS's handler sits at 0070:0110 and the program's at 1000:0104. The "INT 1Bh at DOS's INT 23h
// handler" case still ends as STRAY 1B, so that address is not handled when reached through vector
// 1Bh.
TEST(MachineFile, BreakVectorsAtTheStart) {
    static const struct {
        const char* name;
        const char* vectors;  // the machine file's "vectors", or nullptr for none
        sim::BreakKey key;
        const char* outcome;  // exited, endedByBreak or crashed
        const char* lastLine;
    } CASES[] = {
        {"DOS's own, Ctrl-Break", nullptr, sim::BreakKey::CTRL_BREAK, "endedByBreak", "INT 23 0110 0070"},
        {"DOS's own, Ctrl-C", nullptr, sim::BreakKey::CTRL_C, "endedByBreak", "INT 23 0110 0070"},
        {"INT 1Bh nowhere", R"({"1B": "9000:0000"})", sim::BreakKey::CTRL_BREAK, "crashed", "STRAY 1B"},
        {"INT 23h nowhere", R"({"23": "9000:0010"})", sim::BreakKey::CTRL_C, "crashed", "STRAY 23"},
        {"INT 1Bh at DOS's INT 23h handler", R"({"1B": "0070:0110"})", sim::BreakKey::CTRL_BREAK, "crashed",
         "STRAY 1B"},
        {"INT 1Bh at the program's handler", R"({"1B": "1000:0104"})", sim::BreakKey::CTRL_BREAK, "exited",
         "DosExit 00"},
        {"INT 23h at the program's handler", R"({"23": "1000:0104"})", sim::BreakKey::CTRL_C, "exited",
         "DosExit 00"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        // BREAK on: DOS looks for the key at the program's first DOS call,
        // before its guards are in place.
        std::string file = R"({"uarts": [], "breakState": 1, "ctrlBreak": {"atMicroseconds": 0, "key": ")" +
                           std::string(c.key == sim::BreakKey::CTRL_C ? "c" : "break") + "\"}";
        // Without "vectors", the machine starts with its built-in break vectors, which are the
        // DOS's-own cases.
        if (c.vectors) file += std::string(", \"vectors\": ") + c.vectors;
        file += "}";
        sim::MachineConfig config = BareMachine();
        std::string error;
        ASSERT_TRUE(sim::ParseMachineConfig(file, config, error)) << error;
        SimRun run = RunProgramOn(BIOSXCHG_PROGRAM, config, " /1 /3", true);
        // exited is tested first; "other" matches no case, so a run that ends none of the three
        // ways fails.
        const std::string outcome = run.result.exited         ? "exited"
                                    : run.result.endedByBreak ? "endedByBreak"
                                    : run.result.crashed      ? "crashed"
                                                              : "other";
        EXPECT_EQ(outcome, c.outcome);
        const Events& trace = run.machine->TraceEvents();
        ASSERT_FALSE(trace.empty());
        // The last trace event must match the case's pattern, and TraceText prints that event when
        // it does not.
        EXPECT_TRUE(EventPattern(c.lastLine).Matches(trace.back())) << TraceText(trace, trace.size() - 1);
    }
}

// No key is typed here, so the run exits normally. Whatever the program installs for 1Bh and 23h
// must be back at the 9000 addresses by the end.
TEST(MachineFile, TheProgramLeavesTheVectorsItFound) {
    sim::MachineConfig config = BareMachine();
    std::string error;
    ASSERT_TRUE(
        sim::ParseMachineConfig(R"({"vectors": {"1B": "9000:0000", "23": "9000:0010"}})", config, error))
        << error;
    SimRun run = RunProgramOn(BIOSXCHG_PROGRAM, config, " /1 /3");
    ASSERT_TRUE(run.result.exited);
    const json report = json::parse(sim::ReportJson(*run.machine, run.result));
    // The report's vectors must hold exactly these two entries with their starting values.
    EXPECT_EQ(report["vectors"], json({{"1B", "9000:0000"}, {"23", "9000:0010"}}));
}

}  // namespace
