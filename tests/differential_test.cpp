// The host build and the shipped .COM files against each other: each row
// runs one command on one machine twice, once as the host build and once as
// the .COM on the emulated processor (started by an untidy DOS, with its own
// seed each row), and both runs must print the same
// bytes, leave the same machine and make the same platform calls in the
// same order at the same simulated times (sim/cpu/normalise.h lists the few
// lines that differ by nature). A difference is a fault in one build or the
// other.
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/cpu/binary_program.h"
#include "sim/cpu/normalise.h"
#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim/program_list.h"
#include "sim/report.h"

namespace {

// One differential case. The name also becomes the test's name, program is looked up both among
// the host programs and among the built .COM files, and tail is the command line after the program
// name, leading blank included.
struct Row {
    const char* name;
    const char* program;
    const char* tail;
    // A null machine means MachineOf builds the JSON from the row's name.
    const char* machine;  // JSON over the built-in machine; "" for the built-in one
};

// The built-in machine has a 16550A at 3F8 (FIFOs off), a 16550A at 2F8
// (FIFOs on, trigger 14) and a 16450 at 3E8; BIOS words 3F8 2F8 3E8 0.
const Row ROWS[] = {
    // Every program: help, success and each of its messages.
    {"biosxchg-help", "BIOSXCHG", "", ""},
    {"biosxchg-swap", "BIOSXCHG", " /1 /3", ""},
    {"biosxchg-port-number", "BIOSXCHG", " /1", ""},
    {"biosxchg-third-port", "BIOSXCHG", " /1 /2 /3", ""},
    {"baudset-help", "BAUDSET", " /?", ""},
    {"baudset-one-port", "BAUDSET", " /1 /S9600", ""},
    {"baudset-all-ports", "BAUDSET", " /S19200", ""},
    {"baudset-not-detected", "BAUDSET", " /4 /S9600", ""},
    {"baudset-no-rate", "BAUDSET", " /1", ""},
    {"baudset-bad-rate", "BAUDSET", " /2 /S9601", ""},
    {"baudset-must-specify", "BAUDSET", " /A2A0 /S9600", ""},
    {"baudset-conflicts", "BAUDSET", " /0 /A2F8 /S2400", ""},
    {"baudset-switch-error", "BAUDSET", " /1 /Z", ""},
    {"uartinit-help", "UartInit", " /?", ""},
    {"uartinit-one-port", "UartInit", " /2", ""},
    {"uartinit-all-ports", "UartInit", " /0", ""},
    {"uartinit-no-slash", "UartInit", " 1", ""},
    {"uartinit-not-detected", "UartInit", " /4", ""},
    {"uartinit-must-specify", "UartInit", " /A2A0", ""},
    {"dtr-help", "DTR", "", ""},
    {"dtr-off", "DTR", " /1 /OFF", ""},
    {"dtr-on", "DTR", " /2 /ON", ""},
    {"dtr-all-ports", "DTR", " /OFF", ""},
    {"dtr-not-detected", "DTR", " /4", ""},
    {"dtr-must-specify", "DTR", " /A2A0 /OFF", ""},
    {"dtr-address-port", "DTR", " /A2E0 /OFF", R"({"uarts": [{"base": "0x2E0", "chip": "16550A"}]})"},
    {"frameset-help", "FRAMESET", " /?", ""},
    {"frameset-one-port", "FRAMESET", " /2 /F7E1", ""},
    {"frameset-all-ports", "FRAMESET", " /F8N2", ""},
    {"frameset-no-format", "FRAMESET", " /1", ""},
    {"frameset-bad-format", "FRAMESET", " /1 /F7N1", ""},
    {"frameset-not-detected", "FRAMESET", " /4 /F7E1", ""},
    {"frameset-must-specify", "FRAMESET", " /A2A0 /F7E1", ""},
    {"biosport-help", "BIOSPORT", " /?", ""},
    {"biosport-standard", "BIOSPORT", " /3", ""},
    {"biosport-address", "BIOSPORT", " /2 /A3E8", ""},
    {"biosport-port-number", "BIOSPORT", " /5", ""},
    {"biosport-not-detected", "BIOSPORT", " /4", ""},
    {"biosport-new-address", "BIOSPORT", " /4 /A2A0", R"({"uarts": [{"base": "0x2A0", "chip": "16450"}]})"},
    {"cominfo-all-ports", "COMINFO", "", ""},
    {"cominfo-help", "COMINFO", " /?", ""},
    {"cominfo-one-port", "COMINFO", " /2", ""},
    {"cominfo-address", "COMINFO", " /A2A0",
     R"({"uarts": [{"base": "0x2A0", "chip": "16550A", "fifo": {"enabled": true, "trigger": 4}}]})"},
    {"cominfo-no-address", "COMINFO", " /6", ""},
    {"cominfo-switch-error", "COMINFO", " 1", ""},
    {"cominfo-bios-fallback", "COMINFO", " /3",
     R"({"biosCom": ["0x3F8", "0x2F8", "0x2E0", 0], "uarts": [{"base": "0x2E0", "chip": "8250", "lcr": "0x5F"}]})"},
    // The interrupt-line probe: recorders on both controllers, a port in
    // use, a gate not wired, a request pending from before, input lines on.
    {"cominfo-irq-wirings", "COMINFO", " /0",
     R"({"uarts": [{"base": "0x3F8", "irq": 10, "inputs": ["CTS", "DSR"]}, {"base": "0x2F8", "ier": 1, "mcr": "0x0B"},
                   {"base": "0x3E8", "out2Wired": false}, {"base": "0x2E8", "irq": 5},
                   {"base": "0x2A0", "irq": 7, "ier": 2, "mcr": "0x08"}]})"},
    {"cominfo-irq-level-triggered", "COMINFO", " /1",
     R"({"bus": "mca", "uarts": [{"base": "0x3F8", "irq": 3}]})"},

    // Every chip model, with a tick wait, a FIFO measurement or neither.
    {"chip-8250", "BAUDSET", " /1 /S1200", R"({"uarts": [{"base": "0x3F8", "chip": "8250"}]})"},
    {"chip-16450", "UartInit", " /1", R"({"uarts": [{"base": "0x3F8", "chip": "16450", "mcr": "0x0B"}]})"},
    {"chip-16550", "FRAMESET", " /1 /F7O2", R"({"uarts": [{"base": "0x3F8", "chip": "16550"}]})"},
    {"chip-16550a-fifo-off", "DTR", " /1", R"({"uarts": [{"base": "0x3F8", "chip": "16550A", "mcr": 8}]})"},
    {"chip-16550a-trigger-1", "BAUDSET", " /1 /S300",
     R"({"uarts": [{"base": "0x3F8", "chip": "16550A", "fifo": {"enabled": true, "trigger": 1}}]})"},
    {"chip-16550a-trigger-4", "BAUDSET", " /1 /S600",
     R"({"uarts": [{"base": "0x3F8", "chip": "16550A", "fifo": {"enabled": true, "trigger": 4}}]})"},
    {"chip-16550a-trigger-8", "FRAMESET", " /1 /F7M1",
     R"({"uarts": [{"base": "0x3F8", "chip": "16550A", "ier": 1, "fifo": {"enabled": true, "trigger": 8}}]})"},
    {"chip-16550a-trigger-14", "DTR", " /1 /OFF",
     R"({"uarts": [{"base": "0x3F8", "chip": "16550A", "mcr": "0x0B", "fifo": {"enabled": true, "trigger": 14}}]})"},
    {"chip-latch-unstable-5", "BAUDSET", " /1 /S4800",
     R"({"uarts": [{"base": "0x3F8", "chip": "latch-unstable", "rbrScript": [0, 0, 0, 0, 65]}]})"},
    {"chip-latch-unstable-6", "BAUDSET", " /1 /S4800",
     R"({"uarts": [{"base": "0x3F8", "chip": "latch-unstable", "rbrScript": [0, 0, 112, 130, 147]}]})"},
    {"chip-every-kind-shown", "COMINFO", " /0",
     R"({"uarts": [{"base": "0x3F8", "chip": "latch-unstable", "rbrScript": [0, 0, 0, 0, 65]},
                   {"base": "0x2F8", "chip": "16550"}, {"base": "0x3E8", "chip": "8250", "divisor": 5},
                   {"base": "0x2E8", "chip": "16550A", "fifo": {"enabled": true, "trigger": 8}, "mcr": "0x0F"}]})"},
    {"chip-latch-unstable-1", "UartInit", " /1",
     R"({"uarts": [{"base": "0x3F8", "chip": "latch-unstable", "latchReadback": 4660, "rbrScript": [16, 32]}]})"},
    {"chaos-iir-pending", "BAUDSET", " /2 /S9600",
     R"({"uarts": [{"base": "0x2F8", "chip": "chaos", "script": [0,255, 0,255, 0,4, 0,255, 0,255, 0,255, 0,255, 0,255]}]})"},
    {"chaos-latches", "UartInit", " /0",
     R"({"uarts": [{"base": "0x3F8", "chip": "chaos", "script": [1,0, 1,0, 2,193, 1,3, 1,0, 1,96, 0,0, 1,0, 193,1,2,4,193,12]},
                   {"base": "0x2F8", "chip": "chaos", "script": [3,0, 3,0, 3,0, 3,0, 3,0, 3,0, 3,0, 3,0, 5,6,7,8]}]})"},

    // The machine around the ports.
    {"micro-channel", "BIOSPORT", " /3",
     R"({"bus": "mca", "featureByte1": 2, "uarts": [{"base": "0x3220", "chip": "16550A"}]})"},
    {"micro-channel-clock-stopped", "BAUDSET", " /3 /S9600",
     R"({"bus": "mca", "featureByte1": 2, "rtcRunning": false})"},
    {"no-configuration-call", "BAUDSET", " /1 /S9600", R"({"configTable": false, "modelByte": "0xFE"})"},
    {"windows-dos-box", "BAUDSET", " /1 /S9600",
     R"({"windows": 3, "uarts": [{"base": "0x3F8", "chip": "chaos", "script": [1,0, 1,0, 0,1, 1,0, 1,0, 1,0, 1,0, 1,0]}]})"},
    {"os2-dos-box", "FRAMESET", " /1 /F8N1", R"({"dosVersion": 20})"},
    {"variable-address", "BAUDSET", " /3 /S9600",
     R"({"environment": ["XJVCOM3=/A2E0"], "uarts": [{"base": "0x2E0", "chip": "16550A"}]})"},
    {"variable-lower-case", "DTR", " /2 /OFF", R"({"environment": ["path=c:\\xjvcom", "xjvcom2=/a2e0"]})"},
    {"variable-invalid", "BIOSXCHG", " /1 /2", R"({"environment": ["XJVCOM9=/A2E8", "XJVCOMX=/A2E8"]})"},
    {"variable-error", "UartInit", " /1", R"({"environment": ["XJVCOM1=/A12345"]})"},
    {"variable-help", "FRAMESET", " /1 /F7E1", R"({"environment": ["XJVCOM1=/?"]})"},
    {"variable-255", "BAUDSET", " /1 /S9600", nullptr},  // filled in below
    {"variable-256", "BAUDSET", " /1 /S9600", nullptr},
    {"bios-fallback", "BAUDSET", " /3 /S9600",
     R"({"biosCom": ["0x3F8", "0x2F8", "0x2F8", 0], "uarts": [{"base": "0x2F8", "chip": "16550A"}]})"},
    {"com4-probe", "BIOSXCHG", " /1 /2",
     R"({"uarts": [{"base": "0x2E8", "chip": "16550A", "fifo": {"enabled": true, "trigger": 8}}]})"},
    {"com4-probe-8514", "BIOSXCHG", " /1 /2",
     R"({"display8514": true, "uarts": [{"base": "0x2E8", "chip": "16550A", "fifo": {"enabled": true, "trigger": 8}}]})"},
    {"disk-cache", "DTR", " /1",
     R"({"smartdrv": {"C": 0, "D": "0x80", "E": "0x40", "F": "0xC0"}, "breakState": 1})"},
    {"ctrl-c", "BAUDSET", " /S9600",
     R"({"ctrlBreak": {"atMicroseconds": 400000, "key": "c"}, "breakState": 1})"},
    {"ctrl-break", "FRAMESET", " /3 /F7E1", R"({"ctrlBreak": {"atMicroseconds": 40000, "key": "break"}})"},
    {"ctrl-c-before-guards", "BIOSXCHG", " /1 /3", R"({"ctrlBreak": {"atMicroseconds": 0, "key": "c"}})"},
    {"type-ahead", "BIOSXCHG", " /2 /4", R"({"typeAhead": 3})"},
    {"vectors-of-another-program", "BIOSXCHG", " /1 /3",
     R"({"vectors": {"1B": "9000:0000", "23": "9000:0010"}})"},
    {"vector-to-nowhere", "FRAMESET", " /3 /F7E1",
     R"({"vectors": {"23": "9000:0010"}, "breakState": 1, "ctrlBreak": {"atMicroseconds": 0, "key": "c"}})"},
    {"midnight", "BAUDSET", " /3 /S9600", R"({"tickCount": "0x1800AE"})"},
};

// Pads the variable with blanks to exactly textLength characters, of which "XJVCOM1=/A2E0" takes
// 13. textLength must be at least 13, because the pad count is an unsigned difference.
std::string LongVariable(size_t textLength) {
    const std::string head = "XJVCOM1=/A2E0";
    return head + std::string(textLength - head.size(), ' ');
}

std::string MachineOf(const Row& row) {
    if (row.machine != nullptr) return row.machine;
    // Any null-machine row other than variable-255 gets 256 characters. The variable names the
    // address 2E0 for COM1, and the JSON puts a UART there with only its base given.
    const size_t length = std::string(row.name) == "variable-255" ? 255 : 256;
    return R"({"environment": [")" + LongVariable(length) + R"("], "uarts": [{"base": "0x2E0"}]})";
}

// What one run leaves for comparison: the run result, the JSON report of the machine afterwards,
// and its trace events.
struct ModeRun {
    sim::RunResult result;
    std::string report;
    std::vector<sim::TraceEvent> trace;
};

ModeRun RunOn(const sim::MachineConfig& config, const std::string& tail, const Program* host,
              sim::cpu::BinaryProgram* binary) {
    // Each run gets a machine built fresh from the same config, so the second run starts from the
    // same state as the first rather than from what the first left.
    sim::Machine machine(config);
    // Tracing is switched on before the run, so the trace holds the run's platform calls from its
    // very start.
    machine.EnableTrace(true);
    ModeRun run;
    // A non-null binary selects the emulated .COM; otherwise the host program runs, so a caller
    // passes exactly one of the two.
    run.result = binary ? machine.Run(*binary, tail) : machine.Run(*host, tail);
    run.report = sim::ReportJson(machine, run.result);
    run.trace = machine.TraceEvents();
    return run;
}

// The first event where two traces part, with its simulated time.
std::string FirstDifference(const std::vector<sim::TraceEvent>& host,
                            const std::vector<sim::TraceEvent>& binary) {
    // Compares only up to the shorter trace. If all those events match, the traces differ only in
    // length and the two counts are returned instead. Events are numbered from 1, so a mismatch at
    // index 0 is reported as event 1.
    const size_t n = std::min(host.size(), binary.size());
    for (size_t i = 0; i < n; ++i) {
        if (host[i] == binary[i]) continue;
        return "event " + std::to_string(i + 1) + ": host \"" + sim::FormatTraceEvent(host[i]) + "\" at " +
               std::to_string(host[i].ns) + " ns, binary \"" + sim::FormatTraceEvent(binary[i]) + "\" at " +
               std::to_string(binary[i].ns) + " ns";
    }
    return "host " + std::to_string(host.size()) + " events, binary " + std::to_string(binary.size());
}

// Loads each program's .COM image on its first request, then keeps the BinaryProgram and the
// image's guard handler, keyed by program name, for all later rows.
class Binaries {
public:
    // The returned reference points into a unique_ptr's heap object, so it stays valid when later
    // programs are added to the map.
    sim::cpu::BinaryProgram& Of(const std::string& program, uint16_t& guardHandler) {
        auto it = programs_.find(program);
        if (it == programs_.end()) {
            sim::cpu::ComImage image;
            std::string error;
            // A load failure is recorded against the current test and then thrown, so the row
            // stops before any run without a binary.
            if (!sim::cpu::LoadBuiltProgram(BUILD_DIRECTORY, program, image, error)) {
                ADD_FAILURE() << error;
                throw std::runtime_error(error);
            }
            guards_[program] = image.guardHandler;
            it = programs_.emplace(program, std::make_unique<sim::cpu::BinaryProgram>(image)).first;
        }
        // Set for cached programs too, so every caller receives the guard handler its image was
        // loaded with.
        guardHandler = guards_[program];
        return *it->second;
    }

private:
    std::map<std::string, std::unique_ptr<sim::cpu::BinaryProgram>> programs_;
    std::map<std::string, uint16_t> guards_;
};

// One binary of each program for all the rows.
Binaries& SharedBinaries() {
    // A function-local static lasts for the whole test binary, so one loaded image serves every
    // row of the same program.
    static Binaries binaries;
    return binaries;
}

class Differential : public testing::TestWithParam<size_t> {};

TEST_P(Differential, HostBuildAndComFileDoTheSame) {
    const Row& row = ROWS[GetParam()];
    // Row 0 gets seed 1, row 5 gets seed 6, and so on. Each row has its own seed, and the same one
    // on every test run, so a failing row fails the same way again.
    const uint64_t seed = GetParam() + 1;  // a DOS as untidy as ever, each row its own junk
    SCOPED_TRACE(std::string(row.name) + ": " + row.program + row.tail);
    sim::MachineConfig config = sim::DefaultMachine();
    std::string error;
    const std::string machine = MachineOf(row);
    // An empty string keeps the built-in machine. Otherwise the JSON is laid over it, and a parse
    // error stops the row and shows its message.
    ASSERT_TRUE(machine.empty() || sim::ParseMachineConfig(machine, config, error)) << error;
    const Program* host = sim::FindProgram(row.program);
    ASSERT_NE(host, nullptr);
    uint16_t guard = 0;
    sim::cpu::BinaryProgram& binary = SharedBinaries().Of(row.program, guard);
    // The untidiness is stored on the shared binary, so each row must set its own seed here,
    // before the binary run below.
    binary.SetUntidiness(sim::cpu::Untidiness{seed, false});

    const ModeRun h = RunOn(config, row.tail, host, nullptr);
    const ModeRun b = RunOn(config, row.tail, nullptr, &binary);
    // A third machine, never run, gives the segment the program is loaded at for this config. The
    // binary's report and trace are normalised with this segment and with the guard handler.
    const uint16_t segment = sim::Machine(config).ProgramSegment();
    // An empty fault string means the emulated processor raised no fault during the run.
    EXPECT_EQ(b.result.fault, "");
    EXPECT_EQ(h.result.output, b.result.output);
    // Only the binary report is rewritten, with the guard handler and segment, before it is
    // compared with the host report as it stands.
    EXPECT_EQ(h.report, sim::cpu::NormaliseBinaryReport(b.report, guard, segment));
    // Each trace is normalised by its own function, and the two are compared as whole vectors; on
    // a mismatch FirstDifference names the first event that differs.
    const auto ht = sim::cpu::NormaliseHostTrace(h.trace);
    const auto bt = sim::cpu::NormaliseBinaryTrace(b.trace, guard, segment);
    EXPECT_TRUE(ht == bt) << FirstDifference(ht, bt);
}

// One test instance for each row index, from 0 to the row count minus one.
INSTANTIATE_TEST_SUITE_P(Rows, Differential, testing::Range<size_t>(0, std::size(ROWS)),
                         [](const testing::TestParamInfo<size_t>& row) {
                             std::string name = ROWS[row.param].name;
                             for (char& ch : name) {
                                 // Parameterised test names may hold only letters, digits and
                                 // underscores, so every other character becomes an underscore:
                                 // "chip-16550a-trigger-1" becomes chip_16550a_trigger_1.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// Every program of the table has rows: one without any fails.
TEST(DifferentialRows, CoverEveryProgram) {
    // operator[] yields 0 for a program with no rows, so a listed program missing from ROWS fails
    // the EXPECT_GT below, which shows its name.
    std::map<std::string, int> rows;
    for (const Row& row : ROWS) ++rows[row.program];
    // A row that names a program not in this list fails instead at the ASSERT_NE after
    // FindProgram, in its own row.
    for (const sim::ProgramListEntry& e : sim::Programs()) EXPECT_GT(rows[e.name], 0) << e.name;
}

}  // namespace
