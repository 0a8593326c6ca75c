// Whole program runs on the simulated PC, per second of host time: what a
// fuzz campaign can afford. Each iteration builds the built-in machine and
// runs one program on it to its exit, as a fuzz run does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "sim/cpu/binary_program.h"
#include "sim/machine.h"
#include "sim/program_list.h"

namespace {

void WholeRun(benchmark::State& state, const char* name, const char* tail) {
    const Program* program = sim::FindProgram(name);
    if (program == nullptr) {
        state.SkipWithError("program not built");
        return;
    }
    const sim::MachineConfig config = sim::DefaultMachine();
    uint64_t simulatedNs = 0;
    for (auto _ : state) {
        sim::Machine machine(config);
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
void BinaryRun(benchmark::State& state, const char* name, const char* tail) {
    sim::cpu::ComImage image;
    std::string error;
    if (!sim::cpu::LoadBuiltProgram(BuildDirectory(), name, image, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    sim::cpu::BinaryProgram program(image);
    const sim::MachineConfig config = sim::DefaultMachine();
    uint64_t blocks = 0;
    for (auto _ : state) {
        sim::Machine machine(config);
        sim::RunResult result = machine.Run(program, tail);
        if (!result.exited) {
            state.SkipWithError("the run did not reach its exit");
            return;
        }
        benchmark::DoNotOptimize(result.output.data());
        blocks = program.BlocksRun();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::string(name) + tail + " (binary)");
    state.counters["blocks"] = static_cast<double>(blocks);
}

}  // namespace

// The command tails as DOS passes them: a blank, then the switches.
BENCHMARK_CAPTURE(WholeRun, BAUDSET_1_S9600, "BAUDSET", " /1 /S9600");
BENCHMARK_CAPTURE(WholeRun, BAUDSET_S9600_all, "BAUDSET", " /S9600");
BENCHMARK_CAPTURE(WholeRun, UartInit_0, "UartInit", " /0");
BENCHMARK_CAPTURE(WholeRun, DTR_1_OFF, "DTR", " /1 /OFF");
BENCHMARK_CAPTURE(WholeRun, FRAMESET_1_F7E1, "FRAMESET", " /1 /F7E1");
BENCHMARK_CAPTURE(WholeRun, BIOSPORT_3, "BIOSPORT", " /3");
BENCHMARK_CAPTURE(WholeRun, BIOSXCHG_1_2, "BIOSXCHG", " /1 /2");
BENCHMARK_CAPTURE(WholeRun, BIOSXCHG_help, "BIOSXCHG", " /?");

BENCHMARK_CAPTURE(BinaryRun, BAUDSET_1_S9600, "BAUDSET", " /1 /S9600");
BENCHMARK_CAPTURE(BinaryRun, BAUDSET_S9600_all, "BAUDSET", " /S9600");
BENCHMARK_CAPTURE(BinaryRun, UartInit_0, "UartInit", " /0");
BENCHMARK_CAPTURE(BinaryRun, BIOSXCHG_1_2, "BIOSXCHG", " /1 /2");
BENCHMARK_CAPTURE(BinaryRun, BIOSXCHG_help, "BIOSXCHG", " /?");

BENCHMARK_MAIN();
