// libFuzzer target: whole runs of the programs on fuzzed machines, with
// every run's invariants checked (tests/fuzz/invariants.h). With
// FUZZ_EVERY_ROUND set in the environment, every round of the polling loops
// is run instead of skipped (tests/fuzz/run.sh rate compares the two).
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_case.h"
#include "tests/fuzz/invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<fuzz::FuzzCase> decoded = fuzz::DecodeFuzzCase(data, size);
    if (!decoded) return 0;
    const fuzz::FuzzCase& fc = *decoded;
    static const bool skipPolls = std::getenv("FUZZ_EVERY_ROUND") == nullptr;
    const fuzz::CheckedRun run = fuzz::RunAndCheck(fc, false, skipPolls);
    if (!run.failures.empty()) {
        std::fprintf(stderr, "== invariant broken\n");
        for (const std::string& f : run.failures) std::fprintf(stderr, "  %s\n", f.c_str());
        std::fprintf(stderr, "%s", fuzz::DescribeCase(fc).c_str());
        std::abort();
    }
    return 0;
}
