// Whole program runs on the simulated PC, per second of host time: what a
// fuzz campaign can afford. Each iteration builds the built-in machine and
// runs one program on it to its exit, as a fuzz run does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sim/cpu/binary_program.h"
#include "sim/machine.h"
#include "sim/program_list.h"

namespace {

void WholeRun(benchmark::State& state, const char* name, const char* tail, bool skipPolls) {
    const Program* program = sim::FindProgram(name);
    if (program == nullptr) {
        state.SkipWithError("program not built");
        return;
    }
    const sim::MachineConfig config = sim::DefaultMachine();
    uint64_t simulatedNs = 0;
    for (auto _ : state) {
        sim::Machine machine(config);
        machine.SetPollSkipping(skipPolls);
        sim::RunResult result = machine.Run(*program, tail);
        if (!result.exited) {
            state.SkipWithError("the run did not reach its exit");
            return;
        }
        benchmark::DoNotOptimize(result.output.data());
        simulatedNs = machine.NowNs();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::string(name) + tail);
    // Simulated time of one run, the key pause's simulated second included.
    state.counters["simulated_ms"] = static_cast<double>(simulatedNs) / 1e6;
}

// The build tree sim_bench was built in: the .COM files lie beside it.
std::string BuildDirectory() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string exe = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("./sim_bench");
    return exe.substr(0, exe.find_last_of('/'));
}

// The same in binary mode: the .COM file on the emulated processor, which
// is started once and reused for every run, as the fuzz and test runs do.
void BinaryRun(benchmark::State& state, const char* name, const char* tail, bool skipPolls) {
    sim::cpu::ComImage image;
    std::string error;
    if (!sim::cpu::LoadBuiltProgram(BuildDirectory(), name, image, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    sim::cpu::BinaryProgram program(image);
    const sim::MachineConfig config = sim::DefaultMachine();
    uint64_t blocks = 0;
    uint64_t simulatedNs = 0;
    for (auto _ : state) {
        sim::Machine machine(config);
        machine.SetPollSkipping(skipPolls);
        sim::RunResult result = machine.Run(program, tail);
        if (!result.exited) {
            state.SkipWithError("the run did not reach its exit");
            return;
        }
        benchmark::DoNotOptimize(result.output.data());
        blocks = program.BlocksRun();
        simulatedNs = machine.NowNs();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::string(name) + tail);
    state.counters["simulated_ms"] = static_cast<double>(simulatedNs) / 1e6;
    state.counters["blocks"] = static_cast<double>(blocks);
}

// How a run is made: the program compiled into the host build or its .COM
// file on the emulated processor, with polling loops skipped (the default)
// or every round of them run (as the simulator did before it skipped any).
struct Mode {
    const char* name;
    bool binary;
    bool skipPolls;
};
constexpr Mode MODES[] = {
    {"host", false, true},
    {"host_every_round", false, false},
    {"binary", true, true},
    {"binary_every_round", true, false},
};

// The commands, with their tails as DOS passes them: a blank, then the
// switches. Each program's sample command of utilities/programs.def, then a
// few more paths.
struct Command {
    const char* program;
    const char* tail;
};
constexpr Command MORE_COMMANDS[] = {{"BAUDSET", " /S9600"}, {"BIOSXCHG", " /?"}};

std::vector<Command> Commands() {
    std::vector<Command> commands;
    for (const sim::ProgramListEntry& e : sim::Programs()) commands.push_back({e.name, e.sample});
    commands.insert(commands.end(), std::begin(MORE_COMMANDS), std::end(MORE_COMMANDS));
    return commands;
}

}  // namespace

int main(int argc, char** argv) {
    for (const Command& c : Commands()) {
        for (const Mode& mode : MODES) {
            const std::string name = std::string(mode.name) + "/" + c.program + c.tail;
            benchmark::RegisterBenchmark(name.c_str(), [c, mode](benchmark::State& state) {
                if (mode.binary)
                    BinaryRun(state, c.program, c.tail, mode.skipPolls);
                else
                    WholeRun(state, c.program, c.tail, mode.skipPolls);
                state.counters["binary"] = mode.binary ? 1 : 0;
                state.counters["every_round"] = mode.skipPolls ? 0 : 1;
            });
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
