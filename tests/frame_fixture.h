// Runs the start-up of a program on the simulated PC and records what its
// main routine would find: the command state, the port table, the bus type
// and the DOS-box flag. The main routines of the test programs record and
// terminate at once, so the output of a run is what start-up wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/program.h"
#include "frame/run_state.h"
#include "frame/startup.h"
#include "frame/switches.h"
#include "pc/machine.h"
#include "tests/sim_fixture.h"
#include "uart/serial.h"
#include "utilities/baudset/rate_switch.h"
#include "utilities/baudset/texts.h"
#include "utilities/biosport/texts.h"
#include "utilities/dtr/on_off_switch.h"
#include "utilities/dtr/texts.h"
#include "utilities/frameset/format_switch.h"
#include "utilities/frameset/texts.h"
#include "utilities/uartinit/texts.h"

namespace frametest {

struct StartUpSnapshot {
    bool reached = false;  // start-up handed over to the main routine
    CommandState command{};
    PortTableEntry table[PORT_COUNT]{};
    uint8_t busType = 0;
    uint8_t dosBox = 0;
};

inline StartUpSnapshot Seen;

inline void RecordStartUp() {
    Seen.reached = true;
    Seen.command = Frame.command;
    for (uint8_t i = 0; i < PORT_COUNT; ++i) Seen.table[i] = Serial.ports[i];
    Seen.busType = Pc.busType;
    Seen.dosBox = Pc.multitasker;
}

inline void RecordAndTerminate() {
    RecordStartUp();
    Terminate();
}

// Five programs' frames (names, help texts, switch handlers and scan
// variant) around a main routine that records what start-up left.
inline const Program BAUDSET_FRAME = {.name = BAUDSET_NAME,
                                      .help = BAUDSET_HELP,
                                      .ownSwitch = HandleRateSwitch,
                                      .mainRoutine = RecordAndTerminate};
inline const Program UARTINIT_FRAME = {
    .name = UARTINIT_NAME, .help = UARTINIT_HELP, .lenientScan = true, .mainRoutine = RecordAndTerminate};
inline const Program DTR_FRAME = {
    .name = DTR_NAME, .help = DTR_HELP, .ownSwitch = HandleOnOffSwitch, .mainRoutine = RecordAndTerminate};
inline const Program FRAMESET_FRAME = {.name = FRAMESET_NAME,
                                       .help = FRAMESET_HELP,
                                       .ownSwitch = HandleFormatSwitch,
                                       .mainRoutine = RecordAndTerminate};
inline const Program BIOSPORT_FRAME = {
    .name = BIOSPORT_NAME, .help = BIOSPORT_HELP, .mainRoutine = RecordAndTerminate};

struct FrameRun {
    SimRun sim;
    StartUpSnapshot seen;
    const std::string& Output() const {
        return sim.Output();
    }
    const std::vector<sim::TraceEvent>& Trace() const {
        return sim.machine->TraceEvents();
    }
};

inline FrameRun RunFrame(const Program& program, const sim::MachineConfig& config, const std::string& tail,
                         bool trace = false) {
    Seen = StartUpSnapshot{};
    FrameRun run;
    run.sim = RunProgramOn(program, config, tail, trace);
    run.seen = Seen;
    EXPECT_TRUE(run.sim.result.exited);
    EXPECT_EQ(run.sim.result.exitCode, 0);
    return run;
}

inline sim::MachineConfig MachineWithEnvironment(const std::vector<std::string>& environment) {
    sim::MachineConfig config = BareMachine();
    config.environment = environment;
    return config;
}

// ---- what the screen shows ------------------------------------------------

inline const std::string SCROLL(26, '\n');

// The version text and notice line that every banner carries.
inline const std::string VERSION_TEXT = "Version 1.0";
inline const std::string NOTICE_LINE = "Serial port utilities for DOS. Free software, no warranty.";

// The box of each name length as it stands on an 80-column screen: its
// width, border included, and the blanks before it. The middle line holds
// five blanks, the name, five blanks, "Version 1.0", five blanks.
struct BoxPlace {
    size_t nameLength;
    size_t width;
    size_t lead;
};
inline const BoxPlace BOXES[] = {{3, 31, 24}, {5, 33, 23}, {7, 35, 22}, {8, 36, 22}};

// The banner box and the notice line below it.
inline std::string Banner(const std::string& name) {
    const BoxPlace* box = nullptr;
    for (const BoxPlace& b : BOXES) box = b.nameLength == name.size() ? &b : box;
    if (box == nullptr) {
        ADD_FAILURE() << "no box known for a name of " << name.size() << " characters";
        return std::string();
    }
    const size_t width = box->width;
    const std::string lead(box->lead, ' ');
    const std::string rule(width - 2, '\xCD');
    const std::string blanks(5, ' ');
    return "\r\n" + lead + "\xC9" + rule + "\xBB\r\n" + lead + "\xBA" + blanks + name + blanks +
           VERSION_TEXT + blanks + "\xBA\r\n" + lead + "\xC8" + rule + "\xBC\r\n" + "\r\n" + NOTICE_LINE +
           "\r\n\r\n";
}

inline std::string Name(const Program& program) {
    return std::string(program.name.bytes, program.name.length);
}

inline std::string Help(const Program& program) {
    return std::string(program.help.bytes, program.help.length);
}

// Screen clear and banner, as every run shows them once start-up is through.
inline std::string Started(const Program& program) {
    return SCROLL + Banner(Name(program));
}

inline const std::string ENVIRONMENT_ERROR_TEXT =
    "\r\nOne of the XJVCOMn environment variables has an illegal address (/Aaaa) value.\r\n"
    "The program is aborting.\r\n\r\n";
inline const std::string COMMAND_LINE_ERROR_TEXT =
    "\r\nAn error was detected in the command line switches. Start the program with no\r\n"
    "switches to see the proper format and allowable values for the command line.\r\n\r\n";
// COMINFO's: without switches it shows the ports, so the message names /?.
inline const std::string COMMAND_LINE_ERROR_SEE_HELP_TEXT =
    "\r\nAn error was detected in the command line switches. Start the program with /?\r\n"
    "to see the proper format and allowable values for the command line.\r\n\r\n";
inline const std::string CONFLICT_ALL_AFTER_ADDRESS_TEXT =
    "\x07\r\nYou cannot use the \"/0\" switch with the \"/Aaaa\" switch. The \"/0\"\r\n"
    "switch is being ignored.\r\n\r\n";
inline const std::string CONFLICT_ADDRESS_AFTER_ALL_TEXT =
    "\x07\r\nYou cannot use the \"/Aaaa\" switch with the \"/0\" switch. The \"/Aaaa\"\r\n"
    "switch is being ignored.\r\n\r\n";
inline const std::string INVALID_VARIABLE_TEXT = " - WARNING: ignored. Invalid environment variable.\r\n";

// How start-up ends: the main routine runs, or one of its three early ends.
enum class Ending { MAIN_ROUTINE, COMMAND_LINE_ERROR, ENVIRONMENT_ERROR, HELP };

// The whole output of a run of a test program that ends as given, with
// `before` written ahead of the final screen clear and banner.
inline std::string ExpectedOutput(const Program& program, Ending ending, const std::string& before = "") {
    const std::string started = before + Started(program);
    switch (ending) {
        case Ending::MAIN_ROUTINE:
            return started;
        case Ending::COMMAND_LINE_ERROR:
            return started +
                   Paused(program.looksOnly ? COMMAND_LINE_ERROR_SEE_HELP_TEXT : COMMAND_LINE_ERROR_TEXT);
        case Ending::ENVIRONMENT_ERROR:
            return started + Paused(ENVIRONMENT_ERROR_TEXT);
        case Ending::HELP:
            return started + Paused(Help(program));
    }
    return std::string();
}

// Base addresses of ports 1 to 8, written here as the machines have them
// (not taken from the programs' own tables).
struct Table {
    uint16_t base[PORT_COUNT];
};
constexpr Table ISA_STANDARD = {{0x3F8, 0x2F8, 0x3E8, 0x2E8, 0, 0, 0, 0}};
constexpr Table MCA_STANDARD = {{0x3F8, 0x2F8, 0x3220, 0x3228, 0x4220, 0x4228, 0x5220, 0x5228}};

inline void ExpectTable(const StartUpSnapshot& seen, const Table& expected) {
    for (uint8_t i = 0; i < PORT_COUNT; ++i) {
        EXPECT_EQ(seen.table[i].baseAddress, expected.base[i]) << "port " << i + 1;
    }
}

}  // namespace frametest
