// Whole program runs on the simulated PC, per second of host time: what a
// fuzz campaign can afford. Each iteration builds the built-in machine and
// runs one program on it to its exit, as a fuzz run does.
#include <benchmark/benchmark.h>

#include <string>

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

BENCHMARK_MAIN();
