// The fuzz targets' seed corpus of whole runs, replayed as the shipped .COM
// files on the emulated processor: every run keeps the rules of
// tests/fuzz/invariants.h and does exactly what the host build does.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/report.h"
#include "sim/run_bound.h"
#include "tests/fuzz/fuzz_case.h"
#include "tests/fuzz/invariants.h"

namespace {

std::vector<std::string> CorpusFiles(const std::string& folder) {
    std::vector<std::string> files;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(d)) {
            if (entry->d_name[0] != '.') files.push_back(folder + "/" + entry->d_name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzCorpus, WholeRunsReplayAsTheComFiles) {
    const std::vector<std::string> files =
        CorpusFiles(std::string(SOURCE_DIRECTORY) + "/tests/fuzz/corpus/fuzz_run");
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        const fuzz::FuzzCase fc = fuzz::DecodeFuzzCase(bytes.data(), bytes.size());
        SCOPED_TRACE(file + "\n" + fuzz::DescribeCase(fc));
        const fuzz::CheckedRun run = fuzz::RunAndCheck(fc, true);
        std::string failures;
        for (const std::string& f : run.failures) failures += f + "\n";
        EXPECT_TRUE(run.failures.empty()) << failures;
    }
}

// The same cases as the host build, with the polling loops skipped and with
// every round run: everything seen from outside must be the same.
TEST(FuzzCorpus, SkippedPollingLoopsLeaveEveryRunAsRunningEachRound) {
    const std::vector<std::string> files =
        CorpusFiles(std::string(SOURCE_DIRECTORY) + "/tests/fuzz/corpus/fuzz_run");
    ASSERT_FALSE(files.empty());
    uint64_t skipped = 0;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        const fuzz::FuzzCase fc = fuzz::DecodeFuzzCase(bytes.data(), bytes.size());
        SCOPED_TRACE(file + "\n" + fuzz::DescribeCase(fc));
        const Program* program = sim::FindProgram(fc.program);
        ASSERT_NE(program, nullptr);
        std::string seen[2];
        uint64_t trace[2] = {};
        for (bool skip : {false, true}) {
            sim::Machine m(fc.config);
            m.SetTimeLimitNs(sim::MAX_RUN_NS);
            m.SetPollSkipping(skip);
            m.EnableTraceDigest(true);
            const sim::RunResult r = m.Run(*program, fc.tail);
            seen[skip] = r.output + "\n" + sim::ReportJson(m, r);
            trace[skip] = m.TraceDigest();
            if (skip) skipped += m.SkippedPollSteps();
        }
        EXPECT_TRUE(seen[0] == seen[1]);
        EXPECT_EQ(trace[0], trace[1]) << "the trace: its events and their times";
    }
    EXPECT_GT(skipped, 0u);
}

}  // namespace
