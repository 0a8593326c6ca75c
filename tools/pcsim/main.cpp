// pcsim: runs one of the programs on a simulated PC and shows what it
// printed and what it changed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "sim/cp437.h"
#include "sim/cpu/binary_program.h"
#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim/program_list.h"
#include "sim/report.h"
#include "sim/run_bound.h"
#include "sim/summary.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr size_t TAIL_MAX = 127;

// The version of the programs it runs (their banner's "Version 1.0").
const char VERSION[] = "1.0";

// Every line of the help and the summary fits a screen of 80 columns.
constexpr size_t SCREEN_WIDTH = 79;

const char USAGE[] = "usage: pcsim [OPTIONS] [--] PROGRAM [ARG...]\n";
const char ABOUT[] =
    "Runs PROGRAM on a simulated PC and shows what it wrote and the machine after\n"
    "it: the shipped .COM file on an emulated processor, or with --host the same\n"
    "sources built for this machine.\n";
const char OPTIONS[] =
    "  --machine FILE      the machine, a JSON file (or the report of a run);\n"
    "                      default: the built-in machine\n"
    "  --print-machine     print the built-in machine as JSON and exit\n"
    "  --env NAME=VALUE    append an environment string (repeatable)\n"
    "  --tail TEXT         the exact command tail (at most 127 characters)\n"
    "                      instead of the ARGs\n"
    "  --report FILE       write the machine after the run and how the run ended\n"
    "  --trace FILE        write one line per platform operation, in call order\n"
    "  --raw               standard output unchanged, as code page 437 bytes\n"
    "  --quiet             no summary on standard error\n"
    "  --binary            run the .COM file on an emulated processor (the default)\n"
    "  --host              run the host build of the program instead of its .COM\n"
    "  --cpu 8086|286|386  the processor the .COM file finds (default 386)\n"
    "  --seed N            the junk DOS leaves for the .COM file in memory and\n"
    "                      registers, and what its calls and interrupts leave\n"
    "                      (default 1: the same seed gives the same run)\n"
    "  --clean-start       no junk: zeroed memory and registers, calls that change\n"
    "                      only their answers (for debugging)\n"
    "  --version           print the version and exit\n"
    "  -h, --help          print this and exit\n"
    "  --                  the end of the options: PROGRAM follows\n";
const char EXIT_STATUS[] =
    "Exit status: 0 the program ran to its exit call; 1 it did not (break, stray\n"
    "interrupt, time bound, fault); 2 refused (option, machine file, output file);\n"
    "3 ./pcsim could not build.\n";

// A line of names separated by ", ", broken after a comma to fit `width`,
// each line after the first indented by `indent` blanks.
std::string Wrapped(const std::string& text, size_t width, size_t indent) {
    std::string out;
    std::string line;
    size_t from = 0;
    while (from < text.size()) {
        size_t comma = text.find(", ", from);
        const std::string piece =
            text.substr(from, comma == std::string::npos ? std::string::npos : comma + 1 - from);
        if (!line.empty() && line.size() + 1 + piece.size() > width) {
            out += line + "\n";
            line = std::string(indent, ' ');
        } else if (!line.empty()) {
            line += ' ';
        }
        line += piece;
        from = comma == std::string::npos ? text.size() : comma + 2;
    }
    return out + line + "\n";
}

// One line on standard error, and exit.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "pcsim: %s\n", message.c_str());
    std::exit(EXIT_USAGE);
}

// A command line pcsim does not understand: the message and where to look.
[[noreturn]] void Usage(const std::string& message) {
    std::fprintf(stderr, "pcsim: %s\npcsim --help lists the options\n", message.c_str());
    std::exit(EXIT_USAGE);
}

bool ReadFile(const std::string& path, std::string& text) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
    const int readError = std::ferror(in) ? errno : 0;
    std::fclose(in);
    errno = readError;
    return readError == 0;
}

// An output file, opened before the run so that a path that cannot be
// written is refused before the program runs.
class OutputFile {
public:
    OutputFile(const std::string& path, const char* what) : path_(path), what_(what) {
        if (path.empty()) return;
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr)
            Fail(std::string("cannot write the ") + what + " " + path + ": " + std::strerror(errno));
    }
    ~OutputFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    bool Wanted() const {
        return file_ != nullptr;
    }
    void Write(const std::string& text) {
        bool written =
            std::fwrite(text.data(), 1, text.size(), file_) == text.size() && std::fflush(file_) == 0;
        int error = written ? 0 : errno;
        if (std::fclose(file_) != 0 && written) {
            written = false;
            error = errno;
        }
        file_ = nullptr;
        if (!written)
            Fail(std::string("cannot write the ") + what_ + " " + path_ + ": " + std::strerror(error));
    }

private:
    std::string path_;
    const char* what_;
    FILE* file_ = nullptr;
};

// Whether standard output and standard error are the same terminal: then
// what goes to standard error follows the program's output on the screen.
bool SharedTerminal() {
    struct stat out, err;
    if (!isatty(STDOUT_FILENO) || !isatty(STDERR_FILENO)) return false;
    if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return false;
    return out.st_rdev == err.st_rdev && out.st_ino == err.st_ino;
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
    bool host = false;
    sim::cpu::CpuModel cpu = sim::cpu::CpuModel::I80386;
    bool cpuGiven = false;
    sim::cpu::Untidiness untidiness;
    bool untidinessGiven = false;
    std::string program;
    std::vector<std::string> args;
};

void PrintHelp() {
    std::fputs(USAGE, stdout);
    std::fputs(ABOUT, stdout);
    std::fputs(OPTIONS, stdout);
    std::fputs(Wrapped("PROGRAM, in any letter case: " + sim::ProgramNames() + ".", SCREEN_WIDTH, 2).c_str(),
               stdout);
    std::fputs(EXIT_STATUS, stdout);
}

// The option `a` (before PROGRAM); `value` reads the word after it.
template <typename Value>
void TakeOption(const std::string& a, Options& o, Value value) {
    if (a == "--machine") {
        o.machineFile = value();
    } else if (a == "--print-machine") {
        std::cout << sim::MachineConfigJson(sim::DefaultMachine()) << "\n";
        std::exit(0);
    } else if (a == "--env") {
        std::string e = value();
        if (e.find('=') == std::string::npos || e.find('=') == 0)
            Usage("--env takes NAME=VALUE, not \"" + e + "\"");
        o.env.push_back(e);
    } else if (a == "--tail") {
        o.tailGiven = true;
        o.tail = value();
    } else if (a == "--report") {
        o.reportFile = value();
    } else if (a == "--trace") {
        o.traceFile = value();
    } else if (a == "--binary") {
        o.host = false;
    } else if (a == "--host") {
        o.host = true;
    } else if (a == "--cpu") {
        const std::string model = value();
        if (!sim::cpu::ParseCpuModel(model, o.cpu))
            Usage("--cpu takes 8086, 286 or 386, not \"" + model + "\"");
        o.cpuGiven = true;
    } else if (a == "--seed") {
        const std::string seed = value();
        char* end = nullptr;
        errno = 0;
        o.untidiness.seed = std::strtoull(seed.c_str(), &end, 0);
        if (seed.empty() || *end != '\0' || errno != 0 || seed[0] == '-')
            Usage("--seed takes a number from 0 to 18446744073709551615, not \"" + seed + "\"");
        o.untidinessGiven = true;
    } else if (a == "--clean-start") {
        o.untidiness.clean = true;
        o.untidinessGiven = true;
    } else if (a == "--raw") {
        o.raw = true;
    } else if (a == "--quiet") {
        o.quiet = true;
    } else if (a == "--help" || a == "-h") {
        PrintHelp();
        std::exit(0);
    } else if (a == "--version") {
        std::printf("pcsim %s\n", VERSION);
        std::exit(0);
    } else {
        Usage("unknown option " + a);
    }
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        // A lone "-" is no option: it is taken as PROGRAM (and refused).
        if (a.size() < 2 || a[0] != '-') break;
        TakeOption(a, o, [&]() -> std::string {
            if (i + 1 >= argc) Usage(a + " needs a value");
            return argv[++i];
        });
    }
    if (i >= argc) Usage("no PROGRAM given");
    o.program = argv[i];
    for (++i; i < argc; ++i) o.args.push_back(argv[i]);
    if (o.tailGiven && !o.args.empty())
        Fail("--tail gives the whole command tail: no ARG may follow " + o.program + " (found \"" +
             o.args[0] + "\")");
    if (o.cpuGiven && o.host) Usage("--cpu is for the .COM file: the host build has no processor to choose");
    if (o.untidinessGiven && o.host)
        Usage("--seed and --clean-start are for the .COM file: the host build has no registers or memory");
    return o;
}

// The command tail as DOS holds it: code page 437 bytes. A character that
// code page 437 lacks could not be typed at a DOS prompt.
std::string CommandTail(const Options& o) {
    const std::vector<std::string> words = o.tailGiven ? std::vector<std::string>{o.tail} : o.args;
    std::string tail;
    for (const std::string& word : words) {
        std::string bytes;
        if (!sim::Utf8ToCp437(word, bytes)) {
            Usage((o.tailGiven ? "--tail \"" : "the argument \"") + word +
                  "\" has a character that code page 437 lacks");
        }
        tail += o.tailGiven ? bytes : " " + bytes;
    }
    return tail;
}

// DOS gives a program at most 32 KB of environment: its strings, each with
// its NUL, and the NUL that ends them.
constexpr size_t ENVIRONMENT_LIMIT = 32768;

size_t EnvironmentSize(const sim::MachineConfig& config) {
    size_t size = 1;
    for (const std::string& e : config.environment) size += e.size() + 1;
    return size;
}

// Each line of `text` broken after a comma to fit 79 columns.
std::string FitLines(const std::string& text) {
    std::string out;
    size_t from = 0;
    while (from < text.size()) {
        const size_t end = text.find('\n', from);
        const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        out += line.size() <= SCREEN_WIDTH ? line + "\n" : Wrapped(line, SCREEN_WIDTH, 2);
        from = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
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

// Standard output, written whole; a write that fails (a full disk) ends
// pcsim with the reason.
void WriteStandardOutput(const std::string& out) {
    const bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    if (!written || std::fflush(stdout) != 0)
        Fail(std::string("cannot write standard output: ") + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
    Options o = ParseOptions(argc, argv);

    const Program* program = sim::FindProgram(o.program);
    if (program == nullptr) Fail("unknown program " + o.program + " (" + sim::ProgramNames() + ")");

    sim::MachineConfig config = sim::DefaultMachine();
    if (!o.machineFile.empty()) {
        std::string text, error;
        if (!ReadFile(o.machineFile, text))
            Fail("cannot read the machine file " + o.machineFile + ": " + std::strerror(errno));
        if (!sim::ParseMachineConfig(text, config, error)) Fail(o.machineFile + ": " + error);
    }
    for (const std::string& e : o.env) {
        std::string bytes;
        if (!sim::Utf8ToCp437(e, bytes))
            Usage("--env \"" + e + "\" has a character that code page 437 lacks");
        config.environment.push_back(bytes);
    }
    if (EnvironmentSize(config) > ENVIRONMENT_LIMIT) {
        const std::string what = "the environment is " + std::to_string(EnvironmentSize(config)) +
                                 " bytes, more than the 32768 that DOS gives a program";
        if (o.env.empty()) Fail(what);
        Usage(what);
    }
    const std::string tail = CommandTail(o);
    if (tail.size() > TAIL_MAX) Fail("the command tail is longer than 127 characters");

    std::unique_ptr<sim::cpu::BinaryProgram> binary;
    if (!o.host) {
        sim::cpu::ComImage image;
        std::string error;
        if (!sim::cpu::LoadBuiltProgram(BuildDirectory(), o.program, image, error)) Fail(error);
        binary = std::make_unique<sim::cpu::BinaryProgram>(image, o.cpu);
        binary->SetUntidiness(o.untidiness);
    }
    // After the machine file is read: a report may be written over the
    // machine it was read as.
    OutputFile traceFile(o.traceFile, "trace file");
    OutputFile reportFile(o.reportFile, "report file");

    sim::Machine machine(config);
    machine.EnableTrace(!o.traceFile.empty());
    machine.SetTimeLimitNs(sim::MAX_RUN_NS);
    sim::RunResult result = binary ? machine.Run(*binary, tail) : machine.Run(*program, tail);

    WriteStandardOutput(o.raw ? result.output : sim::Cp437ToUtf8(result.output));

    if (traceFile.Wanted()) {
        std::string trace;
        for (const sim::TraceEvent& event : machine.TraceEvents())
            trace += sim::FormatTraceEvent(event) + "\n";
        traceFile.Write(trace);
    }
    if (reportFile.Wanted()) reportFile.Write(sim::ReportJson(machine, result) + "\n");
    // The key pause leaves the cursor after its line's blanks, with no line
    // end: on a shared terminal standard error starts a line of its own.
    const bool toStderr = !o.quiet || !result.exited;
    if (toStderr && !result.output.empty() && result.output.back() != '\n' && SharedTerminal())
        std::fputc('\n', stderr);
    if (!o.quiet) std::fputs(FitLines(sim::SummaryText(machine, config)).c_str(), stderr);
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
