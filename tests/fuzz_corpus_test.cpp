// The fuzz targets' seed corpus of whole runs, replayed as the shipped .COM
// files on the emulated processor: every run keeps the rules of
// tests/fuzz/invariants.h and does exactly what the host build does.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/program_list.h"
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

std::vector<uint8_t> FileBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A corpus manifest: "file program" per line, # lines aside.
std::map<std::string, std::string> Manifest(const std::string& path) {
    std::map<std::string, std::string> programs;
    std::ifstream in(path);
    std::string file, program;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        fields >> file >> program;
        programs[file] = program;
    }
    return programs;
}

// Saved cases name their program by its id: one id per program, none 0.
TEST(FuzzCorpus, ProgramIdsAreDistinct) {
    std::map<unsigned, std::string> byId;
    for (const sim::ProgramListEntry& e : sim::Programs()) {
        EXPECT_NE(e.id, 0u) << e.name;
        EXPECT_TRUE(byId.emplace(e.id, e.name).second) << e.name << " has the id of " << byId[e.id];
        EXPECT_EQ(sim::ProgramById(e.id), &e) << e.name;
    }
}

// Each seed still runs the program it was saved for, as its corpus's
// manifest names it, and the manifest names every seed there is.
TEST(FuzzCorpus, EachSeedRunsTheProgramItWasSavedFor) {
    const std::string corpus = std::string(SOURCE_DIRECTORY) + "/tests/fuzz/corpus/";
    for (const char* target : {"fuzz_run", "fuzz_switches"}) {
        SCOPED_TRACE(target);
        const std::map<std::string, std::string> manifest = Manifest(corpus + target + ".programs");
        std::map<std::string, std::string> found;
        for (const std::string& file : CorpusFiles(corpus + target)) {
            const std::vector<uint8_t> bytes = FileBytes(file);
            const std::string name = file.substr(file.rfind('/') + 1);
            if (std::string(target) == "fuzz_run") {
                const std::optional<fuzz::FuzzCase> fc = fuzz::DecodeFuzzCase(bytes.data(), bytes.size());
                found[name] = fc ? fc->program : "(no case)";
            } else {
                const sim::ProgramListEntry* entry = bytes.empty() ? nullptr : sim::ProgramById(bytes[0]);
                found[name] = entry ? entry->name : "(no program)";
            }
        }
        EXPECT_FALSE(found.empty());
        EXPECT_EQ(found, manifest);
    }
}

TEST(FuzzCorpus, WholeRunsReplayAsTheComFiles) {
    const std::vector<std::string> files =
        CorpusFiles(std::string(SOURCE_DIRECTORY) + "/tests/fuzz/corpus/fuzz_run");
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        const std::optional<fuzz::FuzzCase> decoded = fuzz::DecodeFuzzCase(bytes.data(), bytes.size());
        ASSERT_TRUE(decoded) << file;
        const fuzz::FuzzCase& fc = *decoded;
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
        const std::optional<fuzz::FuzzCase> decoded = fuzz::DecodeFuzzCase(bytes.data(), bytes.size());
        ASSERT_TRUE(decoded) << file;
        const fuzz::FuzzCase& fc = *decoded;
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
