// The interrupt-line probe as COMINFO runs it, over the ways a card can be
// wired: the line each port gets, and the interrupt controllers, the
// vectors and the UART as they were before.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim/pic.h"
#include "tests/fuzz/invariants.h"
#include "tests/sim_fixture.h"
#include "utilities/programs.h"

namespace {

// The second line COMINFO writes for the port on `row` (0: the first port shown).
std::string LinesLine(const std::string& output, int row) {
    size_t at = output.find("Port Addr");
    for (int i = 0; i <= 2 * row + 1 && at != std::string::npos; ++i) at = output.find("\r\n", at) + 2;
    const size_t end = output.find("\r\n", at);
    return at == std::string::npos || end == std::string::npos ? "" : output.substr(at, end - at);
}

// The IRQ field of the one port COMINFO showed, or "" if it showed no one
// port.
std::string IrqField(const std::string& output) {
    const std::map<uint16_t, std::string> shown = fuzz::ShownInterruptLines(output);
    return shown.size() == 1 ? shown.begin()->second : "";
}

// What the probe must leave as found, besides the UART's registers: both
// mask registers, nothing in service, no request of a line it watched
// waiting, and every hardware interrupt's vector.
void ExpectControllersAsFound(const sim::Machine& before, const sim::Machine& after) {
    const sim::InterruptControllers& was = before.Pic();
    const sim::InterruptControllers& is = after.Pic();
    EXPECT_EQ(is.Master().Imr(), was.Master().Imr());
    EXPECT_EQ(is.Slave().Imr(), was.Slave().Imr());
    EXPECT_EQ(is.Master().Isr(), 0);
    EXPECT_EQ(is.Slave().Isr(), 0);
    for (uint8_t irq = 3; irq < 16; ++irq) {
        SCOPED_TRACE("IRQ " + std::to_string(irq));
        const FarPointer v = after.Vector(sim::VectorOfIrq(irq));
        const FarPointer w = before.Vector(sim::VectorOfIrq(irq));
        EXPECT_EQ(v.offset, w.offset);
        EXPECT_EQ(v.segment, w.segment);
    }
}

void ExpectUartsAsFound(const sim::Machine& m) {
    for (const auto& device : m.Devices()) {
        const std::optional<sim::DeviceState> state = device->State();
        if (!state || state->configured.chip == "chaos") continue;
        SCOPED_TRACE("UART at " + std::to_string(state->configured.base));
        EXPECT_EQ(state->now.ier, state->configured.ier);
        EXPECT_EQ(state->now.mcr, state->configured.mcr);
        EXPECT_EQ(state->now.lcr, state->configured.lcr);
    }
}

TEST(InterruptLineProbe, EachWiringItsLineAndEverythingAsFound) {
    static const struct {
        const char* what;
        const char* tail;
        const char* machine;
        const char* irq;  // the IRQ field of the port's second line
    } CASES[] = {
        {"COM1 on its usual line", " /1", R"({"uarts": [{"base": "0x3F8"}]})", "4"},
        {"COM2 on its usual line", " /2", R"({"uarts": [{"base": "0x2F8"}]})", "3"},
        {"jumpered to IRQ 5", " /1", R"({"uarts": [{"base": "0x3F8", "irq": 5}]})", "5"},
        {"jumpered to IRQ 7", " /2", R"({"uarts": [{"base": "0x2F8", "irq": 7}]})", "7"},
        {"on the second controller", " /1", R"({"uarts": [{"base": "0x3F8", "irq": 10}]})", "10"},
        {"IRQ 9, the AT's IRQ 2", " /1", R"({"uarts": [{"base": "0x3F8", "irq": 9}]})", "9"},
        {"the bus's IRQ 2, wired to IRQ 9", " /1", R"({"uarts": [{"base": "0x3F8", "irq": 2}]})", "9"},
        {"IRQ 10 with no second controller", " /1",
         R"({"featureByte1": "0x30", "uarts": [{"base": "0x3F8", "irq": 10}]})", "none"},
        {"no line", " /1", R"({"uarts": [{"base": "0x3F8", "irq": null}]})", "none"},
        {"OUT2's gate not wired", " /1", R"({"uarts": [{"base": "0x3F8", "out2Wired": false}]})", "none"},
        {"a line no card can use", " /1", R"({"uarts": [{"base": "0x3F8", "irq": 6}]})", "none"},
        // Detection's interrupt test raises the UART's line when OUT2 is on:
        // its request stays latched at the masked line until the probe.
        {"OUT2 on as found", " /1", R"({"uarts": [{"base": "0x3F8", "mcr": "0x0B"}]})", "4"},
        {"a driver has the port", " /1", R"({"uarts": [{"base": "0x3F8", "ier": 1, "mcr": "0x0B"}]})",
         "in use"},
        {"COM1 and COM3 sharing IRQ 4", " /3",
         R"({"uarts": [{"base": "0x3F8", "mcr": "0x08"}, {"base": "0x3E8"}]})", "4"},
        // A card elsewhere holds IRQ 5 with its interrupt pending: the
        // request waits at the masked line and fires as soon as the probe
        // unmasks it, before the port is asked for anything.
        {"a request pending before the probe", " /1",
         R"({"uarts": [{"base": "0x3F8"}, {"base": "0x2A0", "irq": 5, "ier": 2, "mcr": "0x08"}]})", "4"},
        {"a request pending on another line", " /1",
         R"({"uarts": [{"base": "0x3F8", "irq": 5}, {"base": "0x2A0", "irq": 7, "ier": 2, "mcr": "0x08"}]})",
         "5"},
        {"Micro Channel: level-triggered", " /1", R"({"bus": "mca", "uarts": [{"base": "0x3F8"}]})", "4"},
        {"in loopback, DTR and RTS on", " /1", R"({"uarts": [{"base": "0x3F8", "mcr": "0x13"}]})", "4"},
        {"an open divisor latch", " /1", R"({"uarts": [{"base": "0x3F8", "lcr": "0x83"}]})", "4"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        sim::MachineConfig config = BareMachine();
        std::string error;
        ASSERT_TRUE(sim::ParseMachineConfig(c.machine, config, error)) << error;
        const sim::Machine before(config);
        SimRun run = RunProgramOn(COMINFO_PROGRAM, config, c.tail);
        ASSERT_TRUE(run.result.exited);
        EXPECT_EQ(IrqField(run.Output()), c.irq) << run.Output();
        ExpectControllersAsFound(before, *run.machine);
        ExpectUartsAsFound(*run.machine);
        EXPECT_TRUE(run.machine->InterruptsEnabled());
    }
}

// The connector's input lines as the machine file attaches them, in MSR's
// order, and in loopback as the outputs drive them.
TEST(InterruptLineProbe, InputLinesShownAsTheConnectorHasThem) {
    static const struct {
        const char* machine;
        const char* expected;
    } CASES[] = {
        {R"({"uarts": [{"base": "0x3F8"}]})", "CTS off DSR off RI off  DCD off"},
        {R"({"uarts": [{"base": "0x3F8", "inputs": ["CTS", "DSR"]}]})", "CTS on  DSR on  RI off  DCD off"},
        {R"({"uarts": [{"base": "0x3F8", "inputs": ["DCD", "RI"]}]})", "CTS off DSR off RI on   DCD on"},
        // Loopback: DTR drives DSR, RTS drives CTS; the connector is not read.
        {R"({"uarts": [{"base": "0x3F8", "mcr": "0x11", "inputs": ["CTS", "DCD"]}]})",
         "CTS off DSR on  RI off  DCD off"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.machine);
        sim::MachineConfig config = BareMachine();
        std::string error;
        ASSERT_TRUE(sim::ParseMachineConfig(c.machine, config, error)) << error;
        SimRun run = RunProgramOn(COMINFO_PROGRAM, config, " /1");
        const std::string line = LinesLine(run.Output(), 0);
        ASSERT_NE(line.find("CTS"), std::string::npos) << run.Output();
        EXPECT_EQ(line.substr(line.find("CTS")), c.expected);
    }
}

}  // namespace
