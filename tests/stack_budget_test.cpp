// The stack each program reserves (platform/dos/com.ld) holds its own
// deepest use, measured on the shipped .COM files over many runs with
// interrupts on, plus what interrupts, resident programs and DOS and BIOS
// calls may take below it, with room to spare.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/cpu/binary_program.h"
#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim/program_list.h"
#include "sim/run_bound.h"
#include "tests/fuzz/fuzz_case.h"

namespace {

// What a change of the compiler or of a program may add to the deepest use
// before anyone looks at these figures again.
constexpr uint16_t MARGIN = 256;

struct Command {
    const char* program;
    const char* tail;
    const char* machine;
};

// Every program's paths, with tick waits, FIFO measurements, a disk cache,
// port variables and break keys.
const Command COMMANDS[] = {
    {"BAUDSET", " /S9600", ""},
    {"BAUDSET", " /1 /S19200", R"({"smartdrv": {"C": 0, "D": "0x40"}, "breakState": 1})"},
    {"BAUDSET", " /3 /S300",
     R"({"environment": ["XJVCOM3=/A2E0"], "uarts": [{"base": "0x2E0", "chip": "16550A", "fifo": {"enabled": true, "trigger": 8}}]})"},
    {"UartInit", " /0", ""},
    {"UartInit", " /?", ""},
    {"DTR", " /OFF", R"({"ctrlBreak": {"atMicroseconds": 60000, "key": "break"}})"},
    {"FRAMESET", " /F7E1", R"({"ctrlBreak": {"atMicroseconds": 40000, "key": "c"}, "breakState": 1})"},
    {"BIOSPORT", " /4 /A2A0", R"({"uarts": [{"base": "0x2A0", "chip": "16450"}]})"},
    {"BIOSXCHG", " /1 /3", ""},
    {"COMINFO", "", ""},
    {"COMINFO", " /0", R"({"bus": "mca", "featureByte1": 2})"},
};

std::vector<fuzz::FuzzCase> Cases() {
    std::vector<fuzz::FuzzCase> cases;
    for (const Command& c : COMMANDS) {
        fuzz::FuzzCase fc;
        fc.program = c.program;
        fc.tail = c.tail;
        fc.config = sim::DefaultMachine();
        std::string error;
        if (*c.machine && !sim::ParseMachineConfig(c.machine, fc.config, error)) ADD_FAILURE() << error;
        cases.push_back(fc);
    }
    const std::string folder = std::string(SOURCE_DIRECTORY) + "/tests/fuzz/corpus/fuzz_run";
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(d)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream in(folder + "/" + entry->d_name, std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
            const std::optional<fuzz::FuzzCase> fc = fuzz::DecodeFuzzCase(bytes.data(), bytes.size());
            EXPECT_TRUE(fc) << entry->d_name;
            if (fc) cases.push_back(*fc);
        }
        closedir(d);
    }
    return cases;
}

TEST(StackBudget, TheReservedStackHoldsTheDeepestUseAndWhatOthersMayTake) {
    const std::vector<fuzz::FuzzCase> cases = Cases();
    ASSERT_GT(cases.size(), std::size(COMMANDS));
    const uint16_t others = std::max(sim::cpu::HARDWARE_INTERRUPT_STACK, sim::cpu::LARGEST_CALL_STACK);
    for (const sim::ProgramListEntry& entry : sim::Programs()) {
        const std::string name = entry.name;
        SCOPED_TRACE(name);
        sim::cpu::ComImage image;
        std::string error;
        ASSERT_TRUE(sim::cpu::LoadBuiltProgram(BUILD_DIRECTORY, name, image, error)) << error;
        sim::cpu::BinaryProgram binary(image);
        binary.MeasureStack(true);
        uint16_t deepest = 0;
        unsigned runs = 0;
        for (const fuzz::FuzzCase& fc : cases) {
            if (sim::FindProgram(fc.program) != entry.program) continue;
            binary.SetUntidiness(sim::cpu::Untidiness{fc.seed, false});
            sim::Machine m(fc.config);
            m.SetTimeLimitNs(sim::MAX_RUN_NS);
            const sim::RunResult r = m.Run(binary, fc.tail);
            EXPECT_EQ(r.fault, "") << fc.tail;
            deepest = std::max(deepest, binary.DeepestStackUse());
            ++runs;
        }
        const uint16_t reserved = static_cast<uint16_t>(image.stackTop - ((image.bssEnd + 15) & ~15));
        std::printf("%-8s %2u runs: deepest %3u bytes, others may take %u, margin %u: needs %4u of %u\n",
                    name.c_str(), runs, deepest, others, MARGIN, deepest + others + MARGIN, reserved);
        EXPECT_GT(runs, 1u);
        EXPECT_GT(deepest, 0u);
        EXPECT_GE(reserved, deepest + others + MARGIN);
    }
}

}  // namespace
