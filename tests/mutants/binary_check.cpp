// binary_check: runs a fixed set of cases of one program as the .COM files
// of a build tree on the untidy emulated PC and as the host build, and
// requires the same output, machine and trace and every rule of
// tests/fuzz/invariants.h. The mutation check runs it on builds with a
// fault planted in the DOS provider, each of which it must catch.
//
//     binary_check BUILD_DIR PROGRAM [--clean-start]
//
// Exit status 0: every case held; 1: a case broke a rule (the first is
// printed); 2: bad arguments or files.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/cpu/com_image.h"
#include "sim/machine_file.h"
#include "tests/fuzz/invariants.h"

namespace {

// What each program is asked to do: work on one port, and on every port
// (with the tick waits of the built-in machine's 16450).
struct Commands {
    const char* program;
    const char* onePort;
    const char* everyPort;
};
const Commands COMMANDS[] = {
    {"BAUDSET", " /1 /S9600", " /S9600"},
    {"UartInit", " /1", " /0"},
    {"DTR", " /1 /OFF", " /OFF"},
    {"FRAMESET", " /1 /F7E1", " /F7E1"},
    {"BIOSPORT", " /3", " /3"},
    {"BIOSXCHG", " /1 /3", " /2 /3"},
    {"COMINFO", " /1", ""},
};

struct Case {
    const char* what;
    bool everyPort;
    const char* machine;  // JSON over the built-in machine
    uint64_t seed;
    uint64_t breakAt;  // instructions; 0: no break key
    sim::BreakKey key;
};

constexpr sim::BreakKey C = sim::BreakKey::CTRL_C;
constexpr sim::BreakKey BREAK = sim::BreakKey::CTRL_BREAK;

// Seeds 1 to 4 give the direction flag clear and set at entry, and junk
// everywhere DOS promises nothing.
const Case CASES[] = {
    {"one port", false, "{}", 1, 0, C},
    {"one port", false, "{}", 2, 0, C},
    {"one port", false, "{}", 3, 0, C},
    {"one port", false, "{}", 4, 0, C},
    {"every port, tick waits", true, "{}", 5, 0, C},
    {"a disk cache to suspend", false, R"({"smartdrv": {"C": 0, "D": "0x40", "E": "0x80"}})", 13, 0, C},
    {"Ctrl-C in the work, BREAK on", true,
     R"({"breakState": 1, "ctrlBreak": {"atMicroseconds": 40000, "key": "c"}})", 7, 0, C},
    {"Ctrl-Break in the work", true, R"({"ctrlBreak": {"atMicroseconds": 60000, "key": "break"}})", 8, 0, C},
    {"Ctrl-Break at an instruction", true, "{}", 9, 3000, BREAK},
    {"Ctrl-Break at an instruction", true, "{}", 10, 20000, BREAK},
    {"Ctrl-C at an instruction", true, R"({"breakState": 1})", 11, 40000, C},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--clean-start") != 0)) {
        std::fprintf(stderr, "usage: binary_check BUILD_DIR PROGRAM [--clean-start]\n");
        return 2;
    }
    const std::string build = argv[1];
    const std::string program = argv[2];
    const bool clean = argc == 4;
    sim::cpu::ComImage image;
    std::string error;
    if (!sim::cpu::LoadBuiltProgram(build, program, image, error)) {
        std::fprintf(stderr, "binary_check: %s\n", error.c_str());
        return 2;
    }
    const Commands* commands = nullptr;
    for (const Commands& c : COMMANDS) {
        if (sim::FindProgram(c.program) == sim::FindProgram(program)) commands = &c;
    }
    if (commands == nullptr) {
        std::fprintf(stderr, "binary_check: no commands for %s\n", program.c_str());
        return 2;
    }
    fuzz::ComBuildDirectory() = build;
    std::vector<fuzz::FuzzCase> cases;
    for (const Case& c : CASES) {
        fuzz::FuzzCase fc;
        fc.program = commands->program;
        fc.tail = c.everyPort ? commands->everyPort : commands->onePort;
        fc.config = sim::DefaultMachine();
        if (!sim::ParseMachineConfig(c.machine, fc.config, error)) {
            std::fprintf(stderr, "binary_check: %s: %s\n", c.what, error.c_str());
            return 2;
        }
        fc.seed = c.seed;
        fc.breakAtInstruction = c.breakAt;
        fc.breakKey = c.key;
        cases.push_back(fc);
    }
    // The memory DOS gives the program: exactly what it needs, which the
    // entry code must find enough.
    fuzz::FuzzCase exact = cases.front();
    exact.config.memoryTop = static_cast<uint16_t>(sim::PROGRAM_SEGMENT + (image.stackTop + 15) / 16);
    exact.seed = 12;
    cases.push_back(exact);
    for (const fuzz::FuzzCase& fc : cases) {
        const fuzz::CheckedRun run = fuzz::RunAndCheck(fc, true, true, clean);
        if (run.failures.empty()) continue;
        std::printf("%s%s broke a rule:\n", fc.program.c_str(), fc.tail.c_str());
        for (const std::string& f : run.failures) std::printf("  %s\n", f.c_str());
        std::printf("%s", fuzz::DescribeCase(fc).c_str());
        return 1;
    }
    std::printf("%s: %zu cases held\n", commands->program, cases.size());
    return 0;
}
