// pcsim: runs one of the six programs on a simulated PC and shows what it
// printed and what it changed.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <memory>

#include "sim/cp437.h"
#include "sim/cpu/binary_program.h"
#include "sim/machine.h"
#include "sim/program_list.h"
#include "sim/run_bound.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr size_t TAIL_MAX = 127;

const char* const KNOWN_PROGRAMS[] = {"BAUDSET", "UartInit", "DTR", "FRAMESET", "BIOSPORT", "BIOSXCHG"};

[[noreturn]] void Usage(const std::string& message) {
    std::fprintf(stderr, "pcsim: %s\n", message.c_str());
    std::fprintf(stderr,
                 "usage: pcsim [--machine FILE] [--env NAME=VALUE]... [--tail TEXT] [--report FILE]\n"
                 "             [--trace FILE] [--raw] [--quiet] PROGRAM [ARG...]\n"
                 "       pcsim --print-machine\n");
    std::exit(EXIT_USAGE);
}

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

struct Options {
    std::string machineFile;
    std::vector<std::string> env;
    bool tailGiven = false;
    std::string tail;
    std::string reportFile;
    std::string traceFile;
    bool raw = false;
    bool quiet = false;
    bool binary = false;
    sim::cpu::CpuModel cpu = sim::cpu::CpuModel::I80386;
    bool cpuGiven = false;
    std::string program;
    std::vector<std::string> args;
};

Options ParseOptions(int argc, char** argv) {
    Options o;
    int i = 1;
    auto value = [&](const char* option) -> std::string {
        if (i + 1 >= argc) Usage(std::string(option) + " needs a value");
        return argv[++i];
    };
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--machine") {
            o.machineFile = value("--machine");
        } else if (a == "--print-machine") {
            std::cout << sim::MachineConfigJson(sim::DefaultMachine()) << "\n";
            std::exit(0);
        } else if (a == "--env") {
            std::string e = value("--env");
            if (e.find('=') == std::string::npos || e.find('=') == 0)
                Usage("--env takes NAME=VALUE, not \"" + e + "\"");
            o.env.push_back(e);
        } else if (a == "--tail") {
            o.tailGiven = true;
            o.tail = value("--tail");
        } else if (a == "--report") {
            o.reportFile = value("--report");
        } else if (a == "--trace") {
            o.traceFile = value("--trace");
        } else if (a == "--binary") {
            o.binary = true;
        } else if (a == "--cpu") {
            const std::string model = value("--cpu");
            if (!sim::cpu::ParseCpuModel(model, o.cpu))
                Usage("--cpu takes 8086, 286 or 386, not \"" + model + "\"");
            o.cpuGiven = true;
        } else if (a == "--raw") {
            o.raw = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--help" || a == "-h") {
            Usage("runs a program on the simulated PC");
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            Usage("unknown option " + a);
        } else {
            o.program = a;
            for (++i; i < argc; ++i) o.args.push_back(argv[i]);
        }
    }
    if (o.program.empty()) Usage("no PROGRAM given");
    if (o.cpuGiven && !o.binary) Usage("--cpu needs --binary: the host build has no processor to choose");
    return o;
}

std::string CommandTail(const Options& o) {
    if (o.tailGiven) return o.tail;
    std::string tail;
    for (const std::string& a : o.args) tail += " " + a;
    return tail;
}

std::string Summary(const sim::Machine& machine, const sim::MachineConfig& before) {
    std::string s;
    for (const auto& device : machine.Devices()) {
        std::string line = device->Summary();
        if (!line.empty()) s += line + "\n";
    }
    s += "BIOS COM words:";
    for (int i = 0; i < 4; ++i) {
        char word[48];
        uint16_t after = machine.BiosWord(static_cast<uint16_t>(2 * i));
        if (after == before.biosCom[i]) {
            std::snprintf(word, sizeof word, " COM%d %04X", i + 1, after);
        } else {
            std::snprintf(word, sizeof word, " COM%d %04X->%04X", i + 1, before.biosCom[i], after);
        }
        s += word;
    }
    return s + "\n";
}

// The build tree pcsim was built in: the .COM files lie beside it.
std::string BuildDirectory() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.find_last_of('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv);

    bool known = false;
    for (const char* name : KNOWN_PROGRAMS) known = known || strcasecmp(name, o.program.c_str()) == 0;
    if (!known)
        Usage("unknown program " + o.program + " (BAUDSET, UartInit, DTR, FRAMESET, BIOSPORT, BIOSXCHG)");
    const Program* program = sim::FindProgram(o.program);
    if (program == nullptr) Usage(o.program + " is not built yet");

    sim::MachineConfig config = sim::DefaultMachine();
    if (!o.machineFile.empty()) {
        std::string text, error;
        if (!ReadFile(o.machineFile, text)) Usage("cannot read the machine file " + o.machineFile);
        if (!sim::ParseMachineConfig(text, config, error)) Usage(o.machineFile + ": " + error);
    }
    for (const std::string& e : o.env) config.environment.push_back(e);
    const std::string tail = CommandTail(o);
    if (tail.size() > TAIL_MAX) Usage("the command tail is longer than 127 characters");

    std::unique_ptr<sim::cpu::BinaryProgram> binary;
    if (o.binary) {
        sim::cpu::ComImage image;
        std::string error;
        if (!sim::cpu::LoadBuiltProgram(BuildDirectory(), o.program, image, error)) {
            std::fprintf(stderr, "pcsim: %s\n", error.c_str());
            return EXIT_USAGE;
        }
        binary = std::make_unique<sim::cpu::BinaryProgram>(image, o.cpu);
    }

    sim::Machine machine(config);
    machine.EnableTrace(!o.traceFile.empty());
    machine.SetTimeLimitNs(sim::MAX_RUN_NS);
    sim::RunResult result = binary ? machine.Run(*binary, tail) : machine.Run(*program, tail);

    std::string out = o.raw ? result.output : sim::Cp437ToUtf8(result.output);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);

    if (!o.traceFile.empty()) {
        std::string trace;
        for (const std::string& line : machine.TraceLines()) trace += line + "\n";
        if (!WriteFile(o.traceFile, trace)) Usage("cannot write the trace file " + o.traceFile);
    }
    if (!o.reportFile.empty() && !WriteFile(o.reportFile, machine.ReportJson(result) + "\n")) {
        Usage("cannot write the report file " + o.reportFile);
    }
    if (!o.quiet) std::fputs(Summary(machine, config).c_str(), stderr);
    if (!result.exited) {
        const std::string why = result.endedByBreak ? ": DOS ended it on a Ctrl-C or Ctrl-Break"
                                : result.crashed    ? ": a break went through a vector that points nowhere"
                                : result.timedOut   ? ": simulated time ran out"
                                : !result.fault.empty() ? ": " + result.fault
                                                        : "";
        std::fprintf(stderr, "pcsim: the program did not end through its exit call%s\n", why.c_str());
        return 1;
    }
    return 0;
}
