// BIOSPORT on the simulated PC: which address goes into which BIOS slot, and
// when nothing is written.
#include <gtest/gtest.h>

#include "sim/machine_file.h"
#include "tests/layer_fixture.h"
#include "tests/trace_queries.h"
#include "utilities/programs.h"

namespace {

// The refusal for a port number outside 1-4, and for an address given alone that matches no table
// entry (" /A2A0"). Every case that expects it also expects all four slots to stay 0.
const std::string PORT_NUMBER =
    "\r\n     You must specify a DOS port of 1-4. See the User Guide for details.\r\n";
// The program shows this when no UART answers at the address it picked. That includes the case
// where environment variables moved the matched address out of the table entry the port number
// would use.
const std::string NOT_DETECTED =
    "\r\n     The port specified in the command line was not detected. Verify\r\n     that the port address "
    "is set "
    "correctly.\r\n";
// The only one of the three messages that goes with a BIOS write. The loop expects exactly one
// WRBIOS event with it and none with the others.
const std::string SUCCESS = "\r\n     The port was successfully installed for DOS use!\r\n";

TEST(Biosport, InstallsTheDetectedAddressInSlotDOrWritesNothing) {
    static const struct {
        const char* name;
        std::vector<uint16_t> uarts;
        const char* tail;
        std::vector<std::string> environment;
        const char* bus;
        const std::string* message;
        // Slot contents after the run, slot 1 first. For example, " /2 /A3E8" expects 3E8h in slot
        // 2, while " /3" on a Micro Channel bus expects 3220h in slot 3.
        std::vector<uint16_t> bios;  // after; the machine starts with 0 0 0 0
    } CASES[] = {
        {"standard address", {0x3E8}, " /3", {}, "isa", &SUCCESS, {0, 0, 0x3E8, 0}},
        {"Micro Channel table", {0x3220}, " /3", {}, "mca", &SUCCESS, {0, 0, 0x3220, 0}},
        {"address of another entry", {0x3E8}, " /2 /A3E8", {}, "isa", &SUCCESS, {0, 0x3E8, 0, 0}},
        {"address of no entry", {0x2A0}, " /2 /A2A0", {}, "isa", &SUCCESS, {0, 0x2A0, 0, 0}},
        {"address alone acts as its port number", {0x2E8}, " /A2E8", {}, "isa", &SUCCESS, {0, 0, 0, 0x2E8}},
        {"address alone, no entry", {0x2A0}, " /A2A0", {}, "isa", &PORT_NUMBER, {0, 0, 0, 0}},
        {"address first, then a number", {0x3E8}, " /A3E8 /2", {}, "isa", &SUCCESS, {0, 0, 0x3E8, 0}},
        {"second number ignored", {0x3E8}, " /3 /4", {}, "isa", &SUCCESS, {0, 0, 0x3E8, 0}},
        {"/0", {0x3E8}, " /0", {}, "isa", &PORT_NUMBER, {0, 0, 0, 0}},
        {"/5", {0x3E8}, " /5", {}, "isa", &PORT_NUMBER, {0, 0, 0, 0}},
        {"no UART", {}, " /3", {}, "isa", &NOT_DETECTED, {0, 0, 0, 0}},
        {"a variable's matched address",
         {0x3E8},
         " /2",
         {"XJVCOM2=/A3E8"},
         "isa",
         &SUCCESS,
         {0, 0x3E8, 0, 0}},
        {"the matched address left the table",
         {0x3E8, 0x2A0},
         " /2",
         {"XJVCOM1=/A3E8", "XJVCOM3=/A2A0"},
         "isa",
         &NOT_DETECTED,
         {0, 0, 0, 0}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        sim::MachineConfig config = BareMachine();
        std::string error;
        // The bus is set through the machine-file parser, so "mca" changes the port table the
        // program uses.
        ASSERT_TRUE(sim::ParseMachineConfig(std::string("{\"bus\": \"") + c.bus + "\"}", config, error));
        for (uint16_t base : c.uarts) config.uarts.push_back(Uart(base, "16550A"));
        config.environment = c.environment;
        // All slots start at zero, so any nonzero slot after the run was written by the program.
        std::fill(config.biosCom, config.biosCom + 4, 0);
        SimRun run = RunProgramOn(BIOSPORT_PROGRAM, config, c.tail, true);
        ASSERT_TRUE(run.result.exited);
        // Only the end of the output is compared, because the banner and other text come first.
        // The expected message is wrapped by Paused the same way the run's output is.
        EXPECT_EQ(run.Output().substr(run.Output().size() - Paused(*c.message).size()), Paused(*c.message));
        EXPECT_EQ(Count(run.machine->TraceEvents(), "WRBIOS"), *c.message == SUCCESS ? 1u : 0u);
        // BiosWord takes a byte offset, so slot i+1 is read at 2*i.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(run.machine->BiosWord(uint16_t(2 * i)), c.bios[i]) << "slot " << i + 1;
    }
}

TEST(Biosport, InADosBoxDetectionLeavesOutItsInterruptEnableTest) {
    // A virtual UART whose IER gives back all the bits written.
    for (int dosVersion : {6, 20}) {
        SCOPED_TRACE(dosVersion);
        sim::MachineConfig config = BareMachine();
        config.dosVersion = static_cast<uint8_t>(dosVersion);
        std::fill(config.biosCom, config.biosCom + 4, 0);
        auto machine = std::make_unique<sim::Machine>(config);
        auto uart = std::make_unique<FaultyUart>(*machine, Uart(0x3E8, "16550A"));
        // The fault is added before the run, so the IER read-back is already wrong during the
        // program's own detection.
        uart->faults.push_back({1, 0x55, 2, 1, 0x55});  // IER reads back 55h
        machine->AddDevice(std::move(uart));
        ASSERT_TRUE(machine->Run(BIOSPORT_PROGRAM, " /3").exited);
        // Slot 3's word sits at offset 4. The expectation treats a DOS version of 10 or more as
        // the box that skips the IER test, so 3E8h gets installed there. With version 6 the odd
        // read-back fails detection and the slot stays 0.
        EXPECT_EQ(machine->BiosWord(4), dosVersion >= 10 ? 0x3E8 : 0x000);
    }
}

}  // namespace
