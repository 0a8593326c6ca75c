// libFuzzer target: whole runs of the shipped .COM files on the emulated
// processor, on the same fuzzed machines as fuzz_run; every run must keep
// the same rules and do exactly what the host build does.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_case.h"
#include "tests/fuzz/invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<fuzz::FuzzCase> decoded = fuzz::DecodeFuzzCase(data, size);
    if (!decoded) return 0;
    const fuzz::FuzzCase& fc = *decoded;
    const fuzz::CheckedRun run = fuzz::RunAndCheck(fc, true);
    if (!run.failures.empty()) {
        std::fprintf(stderr, "== invariant broken\n");
        for (const std::string& f : run.failures) std::fprintf(stderr, "  %s\n", f.c_str());
        std::fprintf(stderr, "%s", fuzz::DescribeCase(fc).c_str());
        std::abort();
    }
    return 0;
}

// The emulated processor's library keeps a few buffers of its code cache to
// the end of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libunicorn.so\n";
}
