// BAUDSET, FRAMESET, DTR and UartInit on the simulated PC: what each prints
// and what it leaves in the UARTs, on the port loop's paths.
#include <gtest/gtest.h>

#include "tests/layer_fixture.h"
#include "tests/trace_queries.h"
#include "utilities/programs.h"

namespace {

// The closing messages each program prints, matched byte for byte against the very end of the
// output after Paused wraps them. Wording, spacing and line breaks differ from program to program
// even where the sense is the same, so each program has its own set.
const std::string BAUDSET_DONE = "\r\n\n     Port data rate successfully changed!\r\n";
const std::string BAUDSET_NOT_DETECTED =
    "\r\n\n     The port specified in the command line was not detected. Verify\r\n\r\n\n     that the port "
    "address is set correctly.\r\n";
const std::string BAUDSET_NO_RATE =
    "\r\n\n     The data rate specified is not supported by this program.\r\n";
const std::string BAUDSET_MUST_SPECIFY =
    "\r\n\n     You must specify a comm port. The data rate was not changed.\r\n";
const std::string FRAMESET_DONE = "\r\n\n     The port character format was changed!\r\n";
const std::string FRAMESET_NOT_DETECTED =
    "\r\n\nThe port specified in the command line was not detected. Verify\r\nthat the port address is set "
    "correctly.\r\n";
const std::string FRAMESET_NO_FORMAT =
    "\r\n\n     The port format was not changed. The format specified was not valid.\r\n";
const std::string FRAMESET_MUST_SPECIFY =
    "\r\n\n     You must specify a comm port. The character format was not changed.\r\n";
// DTR_ON and DTR_OFF hold only the start of the sentence; each case appends the port's name, such
// as "Com1.\r\n", "all Com ports.\r\n" or "the port at 2E0 (hex).\r\n".
const std::string DTR_ON = "\r\n\n             The DTR line was set \x22On\x22 for ";
const std::string DTR_OFF = "\r\n\n             The DTR line was set \x22Off\x22 for ";
const std::string DTR_NOT_DETECTED =
    "\r\n\n     The port specified in the command line was not detected.\r\n     Verify that the port "
    "address is "
    "set correctly.\r\n";
// Unlike the other messages, this one has no leading line breaks.
const std::string DTR_MUST_SPECIFY = "     You must specify a comm port. The DTR line was not changed.\r\n";
const std::string UARTINIT_ALL = "\r\n\n            All ports were successfully reset!\r\n";
const std::string UARTINIT_NOT_DETECTED =
    "\r\n\n     The port specified in the command line was not detected. Verify\r\n     that the port number "
    "or "
    "address is correct in the command line.\r\n";
const std::string UARTINIT_MUST_SPECIFY = "\r\n\n     You must specify a comm port. No ports were reset.\r\n";

// Builds UartInit's message for one reset port from its name, e.g. "Com1 port" or "port at 2E0
// (hex)".
std::string UartInitOne(const std::string& name) {
    return "\r\n\n            The " + name + " was successfully reset!\r\n";
}

// A UART of the given chip at base, 16550A unless told otherwise; callers set its registers on the
// returned config before the run.
sim::UartConfig At(uint16_t base, const char* chip = "16550A") {
    return Uart(base, chip);
}

// Starts from BareMachine and replaces its UART list and environment. When bios is given, exactly
// four words are copied into biosCom, so the array must hold at least four. Each run must exit and
// pause for a key exactly once, since every program here pauses once after its result message.
SimRun RunOn(const Program& program, std::vector<sim::UartConfig> uarts, const std::string& tail,
             std::vector<std::string> environment = {}, const uint16_t* bios = nullptr) {
    sim::MachineConfig config = BareMachine();
    config.uarts = std::move(uarts);
    config.environment = std::move(environment);
    if (bios) std::copy(bios, bios + 4, config.biosCom);
    SimRun run = RunProgramOn(program, config, tail, true);
    EXPECT_TRUE(run.result.exited);
    EXPECT_EQ(run.machine->KeyWaits(), 1u) << "one result message, one key pause";
    return run;
}

// On a mismatch, only the last 200 characters of the output are printed, or all of it when
// shorter. For example, 350 characters print from the 150th on.
void ExpectMessage(const SimRun& run, const std::string& message) {
    EXPECT_TRUE(EndsWith(run.Output(), Paused(message))) << testing::PrintToString(
        run.Output().substr(run.Output().size() > 200 ? run.Output().size() - 200 : 0));
}

// One register of the UART at base, read by name from the machine's report and turned into an int
// through Hex.
int Register(const SimRun& run, uint16_t base, const char* name) {
    return Hex(UartReport(*run.machine, base)[name]);
}

// Every UART starts at divisor 48, which none of the requested rates gives. A divisor still at 48
// therefore shows an untouched port. Expected values follow 115200 / rate: 9600 gives 12, 19200
// gives 6 and 115200 gives 1.
TEST(Baudset, SetsTheRateOfEveryDetectedPortOrSaysWhyNot) {
    const uint16_t biosTo2E0[4] = {0x3F8, 0x2F8, 0x2E0, 0x000};
    const uint16_t biosZero[4] = {0x3F8, 0x2F8, 0x000, 0x000};
    static const struct {
        const char* name;
        std::vector<uint16_t> uarts;  // 16550As, divisor 48 each
        const char* tail;
        std::vector<std::string> environment;
        const uint16_t* bios;
        const std::string* message;
        // Bases with their divisor after the run. Only the bases listed are checked, and a base
        // with no UART is never listed.
        std::vector<std::pair<uint16_t, int>> divisors;  // after the run
    } CASES[] = {
        {"one port", {0x3F8}, " /1 /S9600", {}, nullptr, &BAUDSET_DONE, {{0x3F8, 12}}},
        {"all ports",
         {0x3F8, 0x2F8, 0x3E8},
         " /S19200",
         {},
         nullptr,
         &BAUDSET_DONE,
         {{0x3F8, 6}, {0x2F8, 6}, {0x3E8, 6}}},
        {"all ports, none there", {}, " /S19200", {}, nullptr, &BAUDSET_NOT_DETECTED, {}},
        {"one port, not there", {0x3F8}, " /2 /S9600", {}, nullptr, &BAUDSET_NOT_DETECTED, {{0x3F8, 48}}},
        {"no rate", {0x2F8}, " /2", {}, nullptr, &BAUDSET_NO_RATE, {{0x2F8, 48}}},
        {"no rate, all ports: the first detected port ends it",
         {0x2F8, 0x3E8},
         " /0",
         {},
         nullptr,
         &BAUDSET_NO_RATE,
         {{0x2F8, 48}, {0x3E8, 48}}},
        {"address, no UART", {0x3F8}, " /A2E0 /S9600", {}, nullptr, &BAUDSET_MUST_SPECIFY, {{0x3F8, 48}}},
        {"address with a UART", {0x2E0}, " /A2E0 /S9600", {}, nullptr, &BAUDSET_DONE, {{0x2E0, 12}}},
        {"port and address: no fallback",
         {0x2E0},
         " /3 /A2E0 /S9600",
         {},
         biosTo2E0,
         &BAUDSET_MUST_SPECIFY,
         {{0x2E0, 48}}},
        {"BIOS fallback taken", {0x2E0}, " /3 /S9600", {}, biosTo2E0, &BAUDSET_DONE, {{0x2E0, 12}}},
        {"BIOS word 0", {0x2E0}, " /3 /S9600", {}, biosZero, &BAUDSET_NOT_DETECTED, {{0x2E0, 48}}},
        {"rate from a port variable",
         {0x2F8},
         " /2",
         {"XJVCOM1=/S9600"},
         nullptr,
         &BAUDSET_DONE,
         {{0x2F8, 12}}},
        {"later /S wins", {0x3F8}, " /1 /S300 /S115200", {}, nullptr, &BAUDSET_DONE, {{0x3F8, 1}}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<sim::UartConfig> uarts;
        // Set before the run, so a changed divisor can only come from the program.
        for (uint16_t base : c.uarts) {
            uarts.push_back(At(base));
            uarts.back().divisor = 48;
        }
        SimRun run = RunOn(BAUDSET_PROGRAM, uarts, c.tail, c.environment, c.bios);
        ExpectMessage(run, *c.message);
        // The base is streamed with a failure so the failing port can be told apart within one
        // case.
        for (const auto& [base, divisor] : c.divisors)
            EXPECT_EQ(Register(run, base, "divisor"), divisor) << base;
    }
}

// None of these runs has a UART. With word 3 equal to 3E8, the word is read, but nothing at 2E0 is
// probed. With 2E0 there, the program reads 2E3 at that address. A /6 run reads no BIOS word at
// any offset below 10h.
TEST(Baudset, FallsBackOnTheBiosWordOnlyWhenItDiffers) {
    const uint16_t same[4] = {0x3F8, 0x2F8, 0x3E8, 0x000};
    const uint16_t other[4] = {0x3F8, 0x2F8, 0x2E0, 0x000};
    SimRun notTaken = RunOn(BAUDSET_PROGRAM, {}, " /3 /S9600", {}, same);
    EXPECT_TRUE(Has(notTaken.machine->TraceEvents(), "RDBIOS 0004 03E8"));
    EXPECT_FALSE(Has(notTaken.machine->TraceEvents(), "IN8 02E3 FF")) << "no second detection";
    SimRun taken = RunOn(BAUDSET_PROGRAM, {}, " /3 /S9600", {}, other);
    EXPECT_TRUE(Has(taken.machine->TraceEvents(), "IN8 02E3 FF")) << "detection at the BIOS address";
    SimRun port6 = RunOn(BAUDSET_PROGRAM, {}, " /6 /S9600", {}, other);
    for (const sim::TraceEvent& e : port6.machine->TraceEvents())
        EXPECT_FALSE(e.kind == sim::TraceKind::RDBIOS && e.args[0] < 0x10)
            << "no COM word read: " << sim::FormatTraceEvent(e);
}

// Runs once with FIFOs off and once with them on at trigger 4. In both runs, the report after a
// successful change must show the FIFO state, and the trigger when on, as the UART had them
// before.
TEST(Baudset, TheFallbackPortsFifoIsPutBackAsFoundAtItsNewAddress) {
    const uint16_t bios[4] = {0x3F8, 0x2F8, 0x2E0, 0x000};
    for (bool fifoOn : {false, true}) {
        SCOPED_TRACE(fifoOn);
        sim::UartConfig u = At(0x2E0);
        u.fifo = {fifoOn, 4};
        SimRun run = RunOn(BAUDSET_PROGRAM, {u}, " /3 /S9600", {}, bios);
        ExpectMessage(run, BAUDSET_DONE);
        nlohmann::json uart = UartReport(*run.machine, 0x2E0);
        EXPECT_EQ(uart["fifo"]["enabled"].get<bool>(), fifoOn);
        if (fifoOn) {
            EXPECT_EQ(uart["fifo"]["trigger"].get<int>(), 4);
        }
    }
}

// LCR starts at 1Ah, which is 7 data bits, even parity and 1 stop bit. 8N1 gives 03h. 7S2 gives
// 3Eh: 02h for 7 bits, 04h for 2 stops, and 38h for parity enabled, even and stick.
TEST(Frameset, SetsTheFormatOfDetectedPortsOnly) {
    static const struct {
        const char* name;
        std::vector<uint16_t> uarts;
        const char* tail;
        const std::string* message;
        // Left at -1 when no UART sits at 3F8, so the check is skipped.
        int lcr;  // of 3F8 after, -1 when there is none
    } CASES[] = {
        {"7E1 to 8N1", {0x3F8}, " /1 /F8n1", &FRAMESET_DONE, 0x03},
        {"no /F", {0x3F8}, " /1", &FRAMESET_NO_FORMAT, 0x1A},
        {"all ports, none there", {}, " /F8n2", &FRAMESET_NOT_DETECTED, -1},
        {"all ports", {0x3F8, 0x2F8}, " /F7S2", &FRAMESET_DONE, 0x3E},
        {"address, no UART",
         {0x3F8},
         " /A2E0 /F8N1",
         new std::string(
             "\r\n\n     You must specify a comm port. The character format was not changed.\r\n"),
         0x1A},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<sim::UartConfig> uarts;
        for (uint16_t base : c.uarts) {
            uarts.push_back(At(base));
            uarts.back().lcr = 0x1A;
        }
        SimRun run = RunOn(FRAMESET_PROGRAM, uarts, c.tail);
        ExpectMessage(run, *c.message);
        if (c.lcr >= 0) {
            EXPECT_EQ(Register(run, 0x3F8, "lcr"), c.lcr);
        }
    }
}

// MCR starts at 0Ah. Turning DTR on sets bit 0, giving 0Bh; turning it off leaves 0Ah. A later /ON
// does not undo /OFF.
TEST(Dtr, SwitchesBitZeroOfMcrAndWritesItsMessageInTwoPieces) {
    static const struct {
        const char* name;
        std::vector<uint16_t> uarts;
        const char* tail;
        std::string message;
        int mcr;
    } CASES[] = {
        {"on", {0x3F8}, " /1", DTR_ON + "Com1.\r\n", 0x0B},
        {"off", {0x3F8}, " /1 /OFF", DTR_OFF + "Com1.\r\n", 0x0A},
        {"/OFF wins over a later /ON", {0x3F8}, " /1 /OFF /ON", DTR_OFF + "Com1.\r\n", 0x0A},
        {"all ports off", {0x3F8, 0x2F8}, " /off", DTR_OFF + "all Com ports.\r\n", 0x0A},
        {"all ports, none there", {}, " /0", DTR_ON + "all Com ports.\r\n", -1},
        {"one port, not there", {}, " /2", DTR_NOT_DETECTED, -1},
        {"address, no UART", {0x3F8}, " /A2E0", DTR_MUST_SPECIFY, 0x0A},
        {"address, no table entry", {0x2E0}, " /A2E0", DTR_ON + "the port at 2E0 (hex).\r\n", -1},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<sim::UartConfig> uarts;
        for (uint16_t base : c.uarts) {
            uarts.push_back(At(base));
            uarts.back().mcr = 0x0A;
        }
        SimRun run = RunOn(DTR_PROGRAM, uarts, c.tail);
        ExpectMessage(run, c.message);
        if (c.mcr >= 0) {
            EXPECT_EQ(Register(run, 0x3F8, "mcr"), c.mcr);
        }
    }
    // The first piece is its own write, before the pause's.
    SimRun run = RunOn(DTR_PROGRAM, {At(0x3F8)}, " /1");
    EXPECT_TRUE(
        InOrder(run.machine->TraceEvents(), {"DosWrite 0001 002E", Not("DosWrite"), "DosWrite 0001 0007"}));
}

// The UART at 3F8 starts from each case's LCR, MCR and IER, with divisor 12 and the FIFO trigger
// at 8. A reset must leave LCR 03h, IER 00h, divisor 48 and the FIFOs off. MCR keeps only 04h: 0Fh
// becomes 04h, while 0Bh and 03h become 00h. A tail without a slash resets all ports.
TEST(UartInit, ResetsToTheDosDefaultAndLeavesTheFifosOff) {
    static const struct {
        const char* name;
        const char* chip;
        uint8_t lcr, mcr, ier;
        bool fifo;
        const char* tail;
        std::string message;
        int mcrAfter;
        // False when the tail names an address with no table entry. MCR must then stay as it was,
        // and the remaining checks are skipped.
        bool reset;  // the port at 3F8 was reset
    } CASES[] = {
        {"16550A with FIFOs on", "16550A", 0x1A, 0x0B, 0x0F, true, " /1", UartInitOne("Com1 port"), 0x00,
         true},
        {"OUT1 kept", "16550A", 0x03, 0x0F, 0x00, false, " /1", UartInitOne("Com1 port"), 0x04, true},
        {"break off", "16450", 0x43, 0x00, 0x00, false, " /1", UartInitOne("Com1 port"), 0x00, true},
        {"all ports", "16550A", 0x1A, 0x03, 0x01, true, " /0", UARTINIT_ALL, 0x00, true},
        {"no slash: all ports", "16550A", 0x1A, 0x03, 0x01, true, " 1", UARTINIT_ALL, 0x00, true},
        {"address of no table entry", "16550A", 0x1A, 0x03, 0x01, true, " /A3F0", UARTINIT_MUST_SPECIFY, 0x03,
         false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        sim::UartConfig u = At(0x3F8, c.chip);
        u.lcr = c.lcr;
        u.mcr = c.mcr;
        u.ier = c.ier;
        u.divisor = 12;
        u.fifo = {c.fifo, 8};
        SimRun run = RunOn(UARTINIT_PROGRAM, {u}, c.tail);
        ExpectMessage(run, c.message);
        nlohmann::json uart = UartReport(*run.machine, 0x3F8);
        EXPECT_EQ(Hex(uart["mcr"]), c.mcrAfter);
        if (!c.reset) continue;
        EXPECT_EQ(Hex(uart["lcr"]), 0x03);
        EXPECT_EQ(Hex(uart["ier"]), 0x00);
        EXPECT_EQ(Hex(uart["divisor"]), 48);
        EXPECT_FALSE(uart["fifo"]["enabled"].get<bool>());
    }
}

// Two runs. In the first, 3FA reads back C1h while its FIFOs are on, yet no write to 3FA comes
// between the final key read and the exit. In the second, a 16450 alone on port 2 sees exactly two
// writes to 2FA, both made before the reset.
TEST(UartInit, TerminationWritesNoFifoControlAndAFifolessChipGetsNone) {
    sim::UartConfig withFifo = At(0x3F8);
    withFifo.fifo = {true, 8};
    SimRun run = RunOn(UARTINIT_PROGRAM, {withFifo, At(0x2F8, "16450")}, " /0");
    const Events& t = run.machine->TraceEvents();
    EXPECT_TRUE(Has(t, "IN8 03FA C1"));
    EXPECT_TRUE(InOrder(t, {"BiosReadKey 1C0D", Not("OUT8 03FA"), "DosExit 00"}));
    // The 16450's FIFO control is never written by the reset; detection's
    // FIFO-off write of the register tests and identification's enable
    // attempt come before.
    SimRun one = RunOn(UARTINIT_PROGRAM, {At(0x2F8, "16450")}, " /2");
    const Events& u = one.machine->TraceEvents();
    EXPECT_TRUE(Has(u, "IN8 02FA 01"));
    EXPECT_EQ(Count(u, "OUT8 02FA"), 2u) << "detection's FIFO off and identification's enable attempt only";
    ExpectMessage(one, UartInitOne("Com2 port"));
}

// Loops over COM4's FIFO off and on at trigger 4, with COM1's FIFOs on. Only COM1 is reset, so its
// FIFOs end off, while 2E8's state and trigger must come back exactly as they were.
TEST(UartInit, APortItDidNotResetGetsItsFifoBackAsFound) {
    // The COM4 probe detected the UART at 2E8 and identification switched
    // its FIFOs on; UartInit reset only port 1.
    for (bool fifoOn : {false, true}) {
        SCOPED_TRACE(fifoOn);
        sim::UartConfig com4 = At(0x2E8);
        com4.fifo = {fifoOn, 4};
        sim::UartConfig com1 = At(0x3F8);
        com1.fifo = {true, 8};
        SimRun run = RunOn(UARTINIT_PROGRAM, {com1, com4}, " /1");
        ExpectMessage(run, UartInitOne("Com1 port"));
        EXPECT_FALSE(UartReport(*run.machine, 0x3F8)["fifo"]["enabled"].get<bool>());
        nlohmann::json uart = UartReport(*run.machine, 0x2E8);
        EXPECT_EQ(uart["fifo"]["enabled"].get<bool>(), fifoOn);
        if (fifoOn) {
            EXPECT_EQ(uart["fifo"]["trigger"].get<int>(), 4);
        }
    }
}

// A UART at an address with no table entry is reset and named by that address. A /3 run with no
// UART at all gives the not-detected message instead.
TEST(UartInit, APortGivenByAnAddressOfNoTableEntryIsNamedByItsAddress) {
    SimRun run = RunOn(UARTINIT_PROGRAM, {At(0x2E0)}, " /A2E0");
    ExpectMessage(run, UartInitOne("port at 2E0 (hex)"));
    SimRun none = RunOn(UARTINIT_PROGRAM, {}, " /3");
    ExpectMessage(none, UARTINIT_NOT_DETECTED);
}

}  // namespace
