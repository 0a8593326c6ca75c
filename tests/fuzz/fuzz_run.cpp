// libFuzzer target: whole runs of the six programs on fuzzed machines, with
// every run's invariants checked (tests/fuzz/invariants.h).
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_case.h"
#include "tests/fuzz/invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::FuzzCase fc = fuzz::DecodeFuzzCase(data, size);
    const fuzz::CheckedRun run = fuzz::RunAndCheck(fc);
    if (!run.failures.empty()) {
        std::fprintf(stderr, "== invariant broken\n");
        for (const std::string& f : run.failures) std::fprintf(stderr, "  %s\n", f.c_str());
        std::fprintf(stderr, "%s", fuzz::DescribeCase(fc).c_str());
        std::abort();
    }
    return 0;
}
