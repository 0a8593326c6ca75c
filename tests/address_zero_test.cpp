// An address given with /A is a given address whatever its value: /A0 names
// the port at address 0, which detection refuses without an access, as it
// refuses every address below 100h. No program may take it for "no address"
// and work on every port. Each case runs as the host build and as the .COM
// file, and again with /A50 in place of /A0: the two addresses must give the
// same run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "sim/cpu/binary_program.h"
#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim/program_list.h"
#include "sim/report.h"
#include "tests/sim_fixture.h"
#include "tests/trace_queries.h"

namespace {

// The built-in machine's UARTs: 16550As at 3F8h and 2F8h, a 16450 at 3E8h;
// its BIOS COM words name all three.
constexpr uint16_t BUILT_IN_UARTS[] = {0x3F8, 0x2F8, 0x3E8};
constexpr uint16_t UART_REGISTERS = 8;

const std::string BAUDSET_MUST_SPECIFY =
    "\r\n\n     You must specify a comm port. The data rate was not changed.\r\n";
const std::string UARTINIT_MUST_SPECIFY = "\r\n\n     You must specify a comm port. No ports were reset.\r\n";
const std::string DTR_MUST_SPECIFY = "     You must specify a comm port. The DTR line was not changed.\r\n";
const std::string FRAMESET_MUST_SPECIFY =
    "\r\n\n     You must specify a comm port. The character format was not changed.\r\n";
const std::string BIOSPORT_NOT_DETECTED =
    "\r\n     The port specified in the command line was not detected. Verify\r\n     that the port address "
    "is set correctly.\r\n";
const std::string BIOSXCHG_SWAPPED = "    The port assignments were successfully swapped for DOS use!\r\n";
const std::string DTR_OFF_COM2 = "\r\n\n             The DTR line was set \x22Off\x22 for Com2.\r\n";
const std::string COMINFO_DONE = "\r\n     The ports are shown as they were found. Nothing was changed.\r\n";

struct Case {
    const char* what;
    const char* program;
    const char* tail;
    std::vector<std::string> environment;
    const char* twinTail;  // the same run with /A50
    std::vector<std::string> twinEnvironment;
    std::string message;            // the run's one result message
    std::string line;               // a line the output holds before it, or ""
    std::vector<uint16_t> changed;  // UARTs the run may change; no access to the others
};

const Case CASES[] = {
    {"BAUDSET", "BAUDSET", " /A0 /S19200", {}, " /A50 /S19200", {}, BAUDSET_MUST_SPECIFY, "", {}},
    {"leading zeros", "BAUDSET", " /A000 /S19200", {}, " /A050 /S19200", {}, BAUDSET_MUST_SPECIFY, "", {}},
    {"UartInit", "UartInit", " /A00", {}, " /A50", {}, UARTINIT_MUST_SPECIFY, "", {}},
    {"DTR", "DTR", " /A0", {}, " /A50", {}, DTR_MUST_SPECIFY, "", {}},
    {"FRAMESET", "FRAMESET", " /A0 /F7E1", {}, " /A50 /F7E1", {}, FRAMESET_MUST_SPECIFY, "", {}},
    // The address is port 1's for the run; port 1 is not detected there.
    {"BIOSPORT", "BIOSPORT", " /4 /A0", {}, " /4 /A50", {}, BIOSPORT_NOT_DETECTED, "", {}},
    // BIOSXCHG reads no address: the words are exchanged either way.
    {"BIOSXCHG", "BIOSXCHG", " /1 /3 /A0", {}, " /1 /3 /A50", {}, BIOSXCHG_SWAPPED, "", {}},
    // The /0 that follows an address is ignored with its note, as after any.
    {"an all-ports switch after it",
     "BAUDSET",
     " /A0 /0 /S19200",
     {},
     " /A50 /0 /S19200",
     {},
     BAUDSET_MUST_SPECIFY,
     "switch is being ignored.\r\n",
     {}},
    {"COMINFO",
     "COMINFO",
     " /A0",
     {},
     "",
     {},
     COMINFO_DONE,
     "COM1 0000 /A switch -    nothing answers\r\n",
     {}},
    // In a port variable the address goes into that port's entry, and an
    // empty entry after it is no match that would count as a port number:
    // three such variables are no third port number.
    {"port variables",
     "DTR",
     " /2 /OFF",
     {"XJVCOM5=/A0", "XJVCOM6=/A0", "XJVCOM7=/A0"},
     " /2 /OFF",
     {"XJVCOM5=/A50", "XJVCOM6=/A50", "XJVCOM7=/A50"},
     DTR_OFF_COM2,
     "",
     {0x2F8}},
};

struct ModeRun {
    sim::RunResult result;
    Events trace;
    nlohmann::json report;
};

ModeRun RunIn(const Program& host, sim::cpu::BinaryProgram* binary, const std::string& tail,
              const std::vector<std::string>& environment) {
    sim::MachineConfig config = sim::DefaultMachine();
    config.environment = environment;
    sim::Machine machine(config);
    machine.EnableTrace(true);
    ModeRun run;
    run.result = binary ? machine.Run(*binary, tail) : machine.Run(host, tail);
    run.trace = machine.TraceEvents();
    run.report = nlohmann::json::parse(sim::ReportJson(machine, run.result));
    return run;
}

// The trace without the reads of the command tail and the environment,
// whose text differs between a case and its twin (and so do the times).
std::vector<std::string> AfterTheText(const Events& trace) {
    std::vector<std::string> rest;
    for (const sim::TraceEvent& event : trace) {
        if (event.kind != sim::TraceKind::ReadPspByte && event.kind != sim::TraceKind::ReadEnvironmentByte)
            rest.push_back(sim::FormatTraceEvent(event));
    }
    return rest;
}

bool Accesses(const Events& trace, uint16_t base) {
    return std::any_of(trace.begin(), trace.end(), [&](const sim::TraceEvent& event) {
        const bool access = event.kind == sim::TraceKind::IN8 || event.kind == sim::TraceKind::OUT8;
        return access && event.args[0] >= base && event.args[0] < uint32_t{base} + UART_REGISTERS;
    });
}

void CheckRun(const Case& c, const ModeRun& run, const nlohmann::json& before) {
    EXPECT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.fault, "");
    EXPECT_TRUE(EndsWith(run.result.output, Paused(c.message))) << testing::PrintToString(run.result.output);
    if (!std::string(c.line).empty()) {
        EXPECT_NE(run.result.output.find(c.line), std::string::npos);
    }
    for (size_t i = 0; i < std::size(BUILT_IN_UARTS); ++i) {
        const uint16_t base = BUILT_IN_UARTS[i];
        if (std::find(c.changed.begin(), c.changed.end(), base) != c.changed.end()) continue;
        EXPECT_FALSE(Accesses(run.trace, base)) << "the UART at " << std::hex << base << "h was looked at";
        // Its registers as the machine file gave them.
        const nlohmann::json& found = before["uarts"][i];
        for (auto field = found.begin(); field != found.end(); ++field) {
            EXPECT_EQ(run.report["uarts"][i][field.key()], field.value())
                << std::hex << base << "h " << field.key();
        }
    }
    if (std::string(c.program) != "BIOSXCHG") {
        EXPECT_EQ(run.report["biosCom"], before["biosCom"]);
    }
}

TEST(AddressZero, IsAGivenAddressInBothBuilds) {
    const nlohmann::json before = nlohmann::json::parse(sim::MachineConfigJson(sim::DefaultMachine()));
    ASSERT_EQ(before["uarts"].size(), std::size(BUILT_IN_UARTS));
    for (const Case& c : CASES) {
        const Program* host = sim::FindProgram(c.program);
        ASSERT_NE(host, nullptr);
        sim::cpu::ComImage image;
        std::string error;
        ASSERT_TRUE(sim::cpu::LoadBuiltProgram(BUILD_DIRECTORY, c.program, image, error)) << error;
        sim::cpu::BinaryProgram com(image);
        const ModeRun hostRun = RunIn(*host, nullptr, c.tail, c.environment);
        for (sim::cpu::BinaryProgram* binary : {static_cast<sim::cpu::BinaryProgram*>(nullptr), &com}) {
            SCOPED_TRACE(std::string(c.what) + ": " + c.program + c.tail +
                         (binary ? ", the .COM" : ", host build"));
            const ModeRun run = binary ? RunIn(*host, binary, c.tail, c.environment) : hostRun;
            CheckRun(c, run, before);
            EXPECT_EQ(run.result.output, hostRun.result.output);
            EXPECT_EQ(run.report["uarts"], hostRun.report["uarts"]);
            EXPECT_EQ(run.report["biosCom"], hostRun.report["biosCom"]);
            if (std::string(c.twinTail).empty()) continue;
            // Below 100h, 0 is one address among the others.
            const ModeRun twin = RunIn(*host, binary, c.twinTail, c.twinEnvironment);
            EXPECT_EQ(twin.result.output, run.result.output);
            EXPECT_EQ(AfterTheText(twin.trace), AfterTheText(run.trace));
        }
    }
}

}  // namespace
