// Runs that the fuzz targets found breaking a rule, kept as host tests, and
// the rules' checker itself fed with runs that break them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/machine_file.h"
#include "sim/report.h"
#include "tests/fuzz/fuzz_case.h"
#include "tests/fuzz/invariants.h"
#include "tests/sim_fixture.h"

namespace {

sim::UartConfig Uart16550A(uint16_t base, uint8_t trigger) {
    sim::UartConfig u;
    u.base = base;
    u.chip = "16550A";
    u.mcr = 0x04;
    u.fifo = {true, trigger};
    return u;
}

std::string Failures(const fuzz::CheckedRun& run) {
    std::string text;
    for (const std::string& f : run.failures) text += f + "\n";
    return text;
}

bool Mentions(const std::vector<std::string>& failures, const std::string& what) {
    for (const std::string& f : failures) {
        if (f.find(what) != std::string::npos) return true;
    }
    return false;
}

// Two port numbers naming one address (a BIOS word, or a variable, giving a
// second port the address of another): the second measurement found the
// FIFO as identification had left it (on, trigger 14), and termination put
// that back after the first port's true record. Found by fuzz_run with DTR
// on a Micro Channel machine whose BIOS slot 2 named port 8's UART.
TEST(FuzzRegressions, PortSeenUnderTwoNumbersGetsItsFifoBackAsFirstFound) {
    static const struct {
        const char* what;
        const char* program;
        const char* tail;
        bool mca;
        uint16_t base;
        uint16_t biosSlot2;
        std::vector<std::string> environment;
    } CASES[] = {
        {"MCA, BIOS slot 2 names port 8", "DTR", "/0", true, 0x5228, 0x5228, {}},
        {"ISA, COM4 probe and XJVCOM5", "BAUDSET", "/S9600", false, 0x2E8, 0x2F8, {"XJVCOM5=/A2E8"}},
    };
    for (const auto& c : CASES) {
        for (uint8_t trigger : {uint8_t{1}, uint8_t{4}, uint8_t{8}}) {
            SCOPED_TRACE(std::string(c.what) + ", trigger " + std::to_string(trigger));
            fuzz::FuzzCase fc{c.program, c.tail, BareMachine()};
            fc.config.featureByte1 = c.mca ? 0x72 : 0x70;
            fc.config.biosCom[1] = c.biosSlot2;
            fc.config.environment = c.environment;
            fc.config.uarts = {Uart16550A(c.base, trigger)};
            const fuzz::CheckedRun run = fuzz::RunAndCheck(fc);
            EXPECT_TRUE(run.failures.empty()) << Failures(run);
        }
    }
}

// A port that did not answer at its table address and moved to the address
// of its BIOS word: the record measured at the old address (a register set
// with a plausible IIR, FIFOs off, that fails the register tests) was kept,
// so the new address was never measured and termination switched off the
// FIFOs of the UART found there with them on. Now the old address gets back
// what the first contact changed there, the record is forgotten and the new
// address measured: each program leaves the 16550A's FIFOs as found.
TEST(FuzzRegressions, PortMovedToItsBiosAddressIsMeasuredThere) {
    // Every register reads 01h: IIR says nothing pending, no FIFO; LCR does
    // not hold what is written, so the register tests fail.
    const std::vector<uint8_t> plausibleNoUart = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    static const struct {
        const char* program;
        const char* tail;
    } RUNS[] = {{"BAUDSET", "/3 /S9600"}, {"FRAMESET", "/3 /F8N1"}, {"DTR", "/3 /ON"}, {"COMINFO", "/3"}};
    for (const auto& r : RUNS) {
        for (uint8_t trigger : {uint8_t{4}, uint8_t{8}}) {
            fuzz::FuzzCase fc{r.program, r.tail, BareMachine()};
            fc.config.biosCom[2] = 0x2E0;
            sim::UartConfig chaos;
            chaos.base = 0x3E8;
            chaos.chip = "chaos";
            chaos.script = plausibleNoUart;
            fc.config.uarts = {chaos, Uart16550A(0x2E0, trigger)};
            for (bool comFile : {false, true}) {
                SCOPED_TRACE(std::string(r.program) + ", trigger " + std::to_string(trigger) +
                             (comFile ? ", .COM" : ", host build"));
                const fuzz::CheckedRun run = fuzz::RunAndCheck(fc, comFile);
                EXPECT_TRUE(run.failures.empty()) << Failures(run);
            }
        }
    }
}

// COMINFO puts back whatever it found, where the other programs' rule
// (FIFOs on only at a measured level, loopback off after the FIFO window,
// no FIFO put back where a modem status change was pending when measured)
// would change the port. Found by fuzz_run and fuzz_binary: an early 16550
// with its FIFO bit set, whose level cannot be read back; a 16550A found in
// loopback with its FIFOs on; a 16550A found with its divisor latch open
// (IER reads as the latch's high byte, so no level is measured) and FIFOs
// on; an early 16550 with FIFOs off and a modem status interrupt pending,
// whose FIFOs identification left on; a 16550A with the modem status
// interrupt on, where the end of the first FIFO window left a modem status
// change pending and the next look at the same address measured no level;
// the same UART found with a modem status change pending, where the first
// look measured no level and the second showed the 14 bytes the first had
// put back. Each run passes every check, as the host build and as the .COM.
TEST(FuzzRegressions, ComInfoLeavesFifosAndLoopbackAsFound) {
    struct Case {
        const char* what;
        const char* chip;
        uint8_t lcr, mcr, ier, msrDeltas;
        bool fifoOn;
        uint8_t trigger;
    };
    static const Case CASES[] = {
        {"early 16550, FIFO bit set", "16550", 0x03, 0x0B, 0x00, 0x00, true, 4},
        {"16550A in loopback, FIFOs on", "16550A", 0x03, 0x12, 0x00, 0x00, true, 1},
        {"16550A, divisor latch open, FIFOs on", "16550A", 0xFF, 0x0B, 0x00, 0x00, true, 14},
        {"early 16550, FIFOs off, modem status pending", "16550", 0x03, 0x0B, 0x08, 0x08, false, 1},
        {"16550A, modem status interrupt on, FIFOs on", "16550A", 0x03, 0x0B, 0x0D, 0x00, true, 1},
        {"16550A, modem status change pending, FIFOs on", "16550A", 0x03, 0x0B, 0x0D, 0x0F, true, 1},
    };
    for (const Case& c : CASES) {
        fuzz::FuzzCase fc{"COMINFO", "", BareMachine()};
        fc.config.featureByte1 = 0x72;
        fc.config.biosCom[1] = fc.config.biosCom[2] = 0x5228;  // port 8's UART seen three times
        sim::UartConfig u;
        u.base = 0x5228;
        u.chip = c.chip;
        u.lcr = c.lcr;
        u.mcr = c.mcr;
        u.ier = c.ier;
        u.msrDeltas = c.msrDeltas;
        u.fifo = {c.fifoOn, c.trigger};
        fc.config.uarts = {u};
        for (bool comFile : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (comFile ? ", .COM" : ", host build"));
            const fuzz::CheckedRun run = fuzz::RunAndCheck(fc, comFile);
            EXPECT_TRUE(run.failures.empty()) << Failures(run);
        }
    }
}

// Environment strings are code page 437 bytes, any of 01h to FFh: the report
// wrote them into JSON as they were and died on bytes that are no UTF-8.
// Found by fuzz_binary (a variable text of FFh bytes). The report writes
// them as the code page 437 characters they are, and reads them back.
// A card on the bus's IRQ 2 of an AT: the line reaches the slave as IRQ 9.
// Driven into the master's cascade input instead, its request made the
// master ask the slave for a vector the slave had no request for, and the
// slave's default, IRQ 15's, ran COMINFO's recorder there: "IRQ 15".
TEST(FuzzRegressions, ACardOnTheBusIrq2IsFoundOnIrq9) {
    fuzz::FuzzCase fc{"COMINFO", "", BareMachine()};
    sim::UartConfig card = Uart16550A(0x3E8, 8);
    card.irq = 2;
    card.lcr = 0xFF;
    card.mcr = 0x04;
    fc.config.uarts = {card};
    for (bool comFile : {false, true}) {
        SCOPED_TRACE(comFile ? ".COM" : "host build");
        const fuzz::CheckedRun run = fuzz::RunAndCheck(fc, comFile);
        EXPECT_TRUE(run.failures.empty()) << Failures(run);
        EXPECT_NE(run.result.output.find("     IRQ 9 "), std::string::npos) << run.result.output;
    }
}

TEST(FuzzRegressions, EnvironmentBytesOfTheUpperHalfGoIntoTheReportAndBack) {
    static const uint8_t FOUND[] = {fuzz::FUZZ_CASE_VERSION,
                                    4 /* FRAMESET */,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0x39,
                                    0xFF,
                                    0xFF,
                                    0x3B,
                                    0xFF,
                                    0x00,
                                    0x00,
                                    0x3D,
                                    0x00,
                                    0x00,
                                    0x00,
                                    0xFF,
                                    0xFF,
                                    0x21,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xAC,
                                    0x5A,
                                    0x5A,
                                    0x5A,
                                    0x5A,
                                    0x5A,
                                    0x5A,
                                    0x5A,
                                    0x49,
                                    0xBA,
                                    0x24,
                                    0xAD,
                                    0xFF,
                                    0x7F,
                                    0x00,
                                    0x00,
                                    0x69,
                                    0x65,
                                    0x72,
                                    0x5A,
                                    0x5A,
                                    0x5A,
                                    0x5A,
                                    0x5A,
                                    0x5A,
                                    0x21,
                                    0x5A,
                                    0x5A,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xDA};
    const std::optional<fuzz::FuzzCase> fc = fuzz::DecodeFuzzCase(FOUND, sizeof FOUND);
    ASSERT_TRUE(fc);
    EXPECT_EQ(fc->program, "FRAMESET");
    const fuzz::CheckedRun run = fuzz::RunAndCheck(*fc, true);
    EXPECT_TRUE(run.failures.empty()) << Failures(run);

    sim::MachineConfig config = BareMachine();
    std::string every;
    for (int b = 1; b < 256; ++b) every.push_back(static_cast<char>(b));
    config.environment = {"XJVCOM1=\xFF\x82\xB0", every};
    sim::Machine m(config);
    const sim::RunResult r = m.Run(*sim::FindProgram("BIOSXCHG"), " /1 /2");
    sim::MachineConfig back = BareMachine();
    std::string error;
    ASSERT_TRUE(sim::ParseMachineConfig(sim::ReportJson(m, r), back, error)) << error;
    EXPECT_EQ(back.environment, m.Config().environment);
}

// The checker's own replay of start-up read the port variables from a
// machine that had not loaded a program, whose environment block was then
// empty: an address a variable gave port 4 (XJVCOM4=/A5228) was not among
// the ports it allowed, and DTR's probe there was reported. Found by
// fuzz_run. A machine holds its environment strings from the start.
TEST(FuzzRegressions, TheChecksSeeThePortVariablesOfTheRun) {
    fuzz::FuzzCase fc{"DTR", " /0 /A3F8/0", BareMachine()};
    fc.config.environment = {"xjvcom = ", "XJVCOM4=/A5228"};
    sim::UartConfig uart;
    uart.base = 0x5228;
    uart.chip = "16550A";
    fc.config.uarts = {uart};
    const fuzz::CheckedRun run = fuzz::RunAndCheck(fc);
    EXPECT_TRUE(run.failures.empty()) << Failures(run);
    EXPECT_NE(run.result.output.find("all Com ports"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The checker: each rule reports a run that breaks it.
// ---------------------------------------------------------------------------

TEST(FuzzInvariants, EndingRulesReportEachWrongEnd) {
    static const struct {
        const char* what;
        bool exited;
        uint8_t code;
        bool timedOut;
        bool endedByBreak;
        const char* expected;
    } CASES[] = {
        {"time-out", false, 0, true, false, "time bound"},
        {"no exit call", false, 0, false, false, "exit call"},
        {"exit code", true, 3, false, false, "exit code 3"},
        {"break", false, 0, false, true, "ended by DOS"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        sim::Machine m(BareMachine());
        sim::RunResult r;
        r.exited = c.exited;
        r.exitCode = c.code;
        r.timedOut = c.timedOut;
        r.endedByBreak = c.endedByBreak;
        r.output = Paused("message");
        std::vector<std::string> failures;
        fuzz::CheckEnding(m, r, failures);
        EXPECT_TRUE(Mentions(failures, c.expected)) << c.expected;
        // No key was read on this machine: the pause rule fails too.
        EXPECT_TRUE(Mentions(failures, "waited for a key 0 times"));
    }
}

TEST(FuzzInvariants, OneMessageWithItsPause) {
    sim::Machine m(BareMachine());
    m.ReadKey();
    sim::RunResult r;
    r.exited = true;
    static const struct {
        std::string output;
        bool good;
    } CASES[] = {
        {Paused("done"), true},
        {Paused("one") + Paused("two"), false},
        {"done\r\nPress a key to continue...", false},
        {"no pause at all", false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.output);
        r.output = c.output;
        std::vector<std::string> failures;
        fuzz::CheckEnding(m, r, failures);
        EXPECT_EQ(failures.empty(), c.good);
    }
}

TEST(FuzzInvariants, PortsOutsideTheProbedAddressesAndRefusedBasesAreReported) {
    fuzz::ParseOutcome parsed{{{0x3F8, 0x2F8, 0x3F0, 0x2E8, 0, 0, 0, 0}}, false};
    static const struct {
        uint16_t port;
        bool good;
    } CASES[] = {
        {0x3F8, true},  {0x3FF, true},  {0x2EE, true},
        {0x92E9, true}, {0x400, false}, {0x3F0, false},  // 3F0h is a reserved block: never probed
        {0x21, false},  {0x2F0, false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.port);
        sim::Machine m(BareMachine());
        m.BusRead8(c.port);
        std::vector<std::string> failures;
        fuzz::CheckPorts(m, "BAUDSET", parsed, parsed.table, failures);
        EXPECT_EQ(failures.empty(), c.good);
    }
    // A run that start-up ends touches nothing; BIOSXCHG only the COM4 probe's port 4.
    sim::Machine m(BareMachine());
    m.BusRead8(0x3F8);
    std::vector<std::string> failures;
    fuzz::CheckPorts(m, "BIOSXCHG", parsed, parsed.table, failures);
    EXPECT_FALSE(failures.empty());
    parsed.endsInStartUp = true;
    failures.clear();
    sim::Machine quiet(BareMachine());
    quiet.BusRead8(0x2EE);
    fuzz::CheckPorts(quiet, "BAUDSET", parsed, parsed.table, failures);
    EXPECT_FALSE(failures.empty());
}

TEST(FuzzInvariants, BiosWordsChangeOnlyAsBiosportAndBiosxchgMay) {
    sim::MachineConfig config = BareMachine();
    config.uarts = {Uart16550A(0x2E8, 14)};
    static const struct {
        const char* program;
        uint16_t after[4];
        bool good;
    } CASES[] = {
        {"BIOSXCHG", {0x2F8, 0x3F8, 0x3E8, 0}, true},
        {"BIOSXCHG", {0x2F8, 0x2F8, 0x3E8, 0}, false},
        {"BIOSPORT", {0x3F8, 0x2F8, 0x3E8, 0x2E8}, true},
        {"BIOSPORT", {0x3F8, 0x2F8, 0x3E8, 0x2A0}, false},  // nothing answers at 2A0h
        {"BIOSPORT", {0x2E8, 0x2E8, 0x3E8, 0}, false},
        {"BAUDSET", {0x3F8, 0x2F8, 0x3E8, 0x2E8}, false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.program);
        sim::Machine before(config);
        sim::Machine m(config);
        for (uint16_t slot = 0; slot < 4; ++slot)
            m.SetBiosWord(static_cast<uint16_t>(2 * slot), c.after[slot]);
        std::vector<std::string> failures;
        fuzz::CheckBiosData(m, before, c.program, config, failures);
        EXPECT_EQ(failures.empty(), c.good);
    }
    sim::Machine before(config);
    sim::Machine m(config);
    m.SetBiosWord(0x10, 0x1234);  // the equipment word
    std::vector<std::string> failures;
    fuzz::CheckBiosData(m, before, "BIOSXCHG", config, failures);
    EXPECT_TRUE(Mentions(failures, "0040:0010"));
}

TEST(FuzzInvariants, VectorsBreakStateAndCacheMustBeBackAsFound) {
    sim::MachineConfig config = BareMachine();
    config.breakState = 1;
    config.smartdrv = std::map<char, uint8_t>{{'C', 0x00}};
    sim::Machine m(config);
    std::vector<std::string> failures;
    fuzz::CheckRestoredState(m, config, failures);
    EXPECT_TRUE(failures.empty());
    m.SetVector(0x23, FarPointer{0x0104, 0x1000});
    m.SetBreakState(0);
    m.MultiplexCall(0x4A10, 3, 0, 2, 2);  // read caching off on C:
    fuzz::CheckRestoredState(m, config, failures);
    EXPECT_TRUE(Mentions(failures, "INT 23h"));
    EXPECT_TRUE(Mentions(failures, "BREAK"));
    EXPECT_TRUE(Mentions(failures, "disk cache"));
}

// The bound holds the long runs there are: at every address of a Micro
// Channel machine a register set that keeps its FIFO measurement polling
// until the tick budget runs out, or one identified through all seven tick
// waits, with one of those waits across midnight.
TEST(FuzzInvariants, LongRunsEndWithinTheTimeBound) {
    // IIR reads C1h (FIFOs on, nothing pending) until FCR is written: the
    // measurement never sees received data; IER holds 55h, so the register
    // tests fail and no identification follows.
    const std::vector<uint8_t> neverReceives = {1, 0, 1,    0, 3, 0xC0, 1, 0x03, 1,
                                                0, 0, 0x60, 0, 0, 1,    0, 0x01};
    static const struct {
        const char* what;
        const char* chip;
        uint32_t tickCount;
        uint64_t ticksAtLeast;
    } CASES[] = {
        {"measurement time-outs", "chaos", 0x1000, 8 * 40},
        {"latch tests, one wait across midnight", "latch-unstable", sim::TICKS_PER_DAY - 0x40, 8 * 14 + 176},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        fuzz::FuzzCase fc{"BAUDSET", "/S9600", BareMachine()};
        fc.config.featureByte1 = 0x72;
        fc.config.tickCount = c.tickCount;
        for (uint16_t base : fuzz::MCA_BASES) {
            sim::UartConfig u;
            u.base = base;
            u.chip = c.chip;
            if (u.chip == "chaos") u.script = neverReceives;
            fc.config.uarts.push_back(u);
        }
        const fuzz::CheckedRun run = fuzz::RunAndCheck(fc);
        EXPECT_TRUE(run.failures.empty()) << Failures(run);
        EXPECT_GE(run.elapsedNs, c.ticksAtLeast * sim::TICK_PERIOD_NS);
        EXPECT_LE(run.elapsedNs, fuzz::MAX_RUN_NS);
    }
}

// COMINFO's own rule: a UART left otherwise than found is reported (a run
// of BAUDSET, which sets the divisor, held against it), and so is a FIFO
// level shown other than the UART's; a run of COMINFO passes, also on UARTs
// whose machine file names bits the chip cannot hold (IER and MCR bits that
// read 0, FIFOs on a chip that has none): what was found is what the
// registers held, not what the file said.
TEST(FuzzInvariants, ComInfoMustLeaveEveryUartAsFound) {
    sim::MachineConfig config = sim::DefaultMachine();
    sim::MachineConfig unholdable = config;
    for (sim::UartConfig& u : unholdable.uarts) {
        u.ier = 0xFF;
        u.mcr = 0xFF;
        u.fifo.enabled = true;
        u.fifo.trigger = 14;
    }
    unholdable.uarts[0].chip = "16450";
    unholdable.uarts[1].chip = "latch-unstable";
    sim::MachineConfig fifoOn = config;
    fifoOn.uarts[0].fifo = {true, 8};
    struct Case {
        const char* what;
        const sim::MachineConfig& config;
        const char* program;
        const char* tail;
        // Output text replaced before the check: a level shown wrong.
        std::string shown, showInstead;
        std::vector<std::string> expected;
    };
    const Case CASES[] = {
        {"BAUDSET sets a divisor",
         config,
         "BAUDSET",
         " /1 /S300",
         "",
         "",
         {"COMINFO changed the UART at 03F8"}},
        {"COMINFO", config, "COMINFO", "", "", "", {}},
        {"COMINFO, bits the chips cannot hold", unholdable, "COMINFO", "", "", "", {}},
        {"COMINFO, FIFOs on at 8", fifoOn, "COMINFO", "", "on, 8 ", "on, 8 ", {}},
        {"COMINFO, level 8 shown as 4",
         fifoOn,
         "COMINFO",
         "",
         "on, 8 ",
         "on, 4 ",
         {"COMINFO showed FIFO level 4 at 03F8"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        const sim::Machine before(c.config);
        sim::Machine m(c.config);
        const sim::RunResult result = m.Run(*sim::FindProgram(c.program), c.tail);
        ASSERT_TRUE(result.exited);
        EXPECT_GT(m.IoAccesses(), 100u) << "the ports were looked at";
        std::string output = result.output;
        if (!c.shown.empty()) {
            const size_t at = output.find(c.shown);
            ASSERT_NE(at, std::string::npos) << "the level is shown";
            output.replace(at, c.shown.size(), c.showInstead);
        }
        std::vector<std::string> failures;
        fuzz::CheckLeftAsFound(m, before, "COMINFO", c.config, output, {0x3F8, 0x2F8, 0x3E8, 0x2E8},
                               failures);
        EXPECT_EQ(failures, c.expected);
    }
}

// The comparison of a .COM's run with the host build's: the same run passes
// (its polling loops skipped on one side and run in full on the other), a
// run on a machine that differs only in what a trace line shows does not.
TEST(FuzzInvariants, AComFileRunThatPartsFromTheHostBuildIsReported) {
    fuzz::FuzzCase fc{"BAUDSET", " /3 /S9600", sim::DefaultMachine()};
    const Program& program = *sim::FindProgram("BAUDSET");
    uint16_t guard = 0;
    sim::cpu::BinaryProgram& binary = *fuzz::ComFile("BAUDSET", guard);
    struct Made {
        std::unique_ptr<sim::Machine> machine;
        sim::RunResult result;
    };
    const auto make = [&](const sim::MachineConfig& config, bool com, bool skip) {
        Made made{std::make_unique<sim::Machine>(config), {}};
        sim::Machine& m = *made.machine;
        m.SetPollSkipping(skip);
        m.SetTraceFilter(com ? sim::cpu::BinaryTraceFilter(guard, m.ProgramSegment())
                             : sim::cpu::HostTraceFilter());
        m.EnableTraceDigest(true);
        made.result = com ? m.Run(binary, fc.tail) : m.Run(program, fc.tail);
        return made;
    };
    const Made host = make(fc.config, false, true);
    std::vector<std::string> failures;
    const Made same = make(fc.config, true, false);
    fuzz::CompareWithHost(fc, program, *host.machine, host.result, binary, *same.machine, same.result, guard,
                          failures);
    EXPECT_TRUE(failures.empty()) << failures.front();

    sim::MachineConfig later = fc.config;
    later.tickCount += 1;  // every read of the tick word shows one more
    const Made other = make(later, true, true);
    fuzz::CompareWithHost(fc, program, *host.machine, host.result, binary, *other.machine, other.result,
                          guard, failures);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0], "the .COM left another machine than the host build");
    EXPECT_EQ(failures[1].rfind("the .COM's trace parts from the host build's", 0), 0u) << failures[1];
}

}  // namespace

// The rule for the interrupt controllers and the hardware vectors, fed runs
// that leave them as found and runs changed afterwards the way a faulty
// program would leave them.
TEST(FuzzInvariants, InterruptControllersMustBeLeftAsFound) {
    sim::MachineConfig config = sim::DefaultMachine();
    // COM1 wired to IRQ 6 with its transmitter-empty interrupt pending and
    // OUT2 on: the request reaches a line only the BIOS's handler of an
    // unexpected interrupt serves, and it masks the line.
    sim::MachineConfig unexpected = config;
    unexpected.uarts[0].irq = 6;
    unexpected.uarts[0].ier = 0x02;
    unexpected.uarts[0].mcr = 0x08;
    static const uint8_t LINE_5 = 1 << 5;
    static const uint8_t LINE_6 = 1 << 6;
    struct Case {
        const char* what;
        const sim::MachineConfig& config;
        const char* program;
        std::function<void(sim::Machine&)> after;
        std::vector<std::string> expected;
    };
    const Case CASES[] = {
        {"COMINFO", config, "COMINFO", [](sim::Machine&) {}, {}},
        {"a line masked only by the BIOS's handler", unexpected, "BAUDSET", [](sim::Machine&) {}, {}},
        {"IRQ 5 left unmasked",
         config,
         "COMINFO",
         [](sim::Machine& m) { m.BusWrite8(0x21, static_cast<uint8_t>(m.BusRead8(0x21) & ~LINE_5)); },
         {"a line masked as found is left unmasked"}},
        {"IRQ 6 left masked",
         config,
         "COMINFO",
         [](sim::Machine& m) { m.BusWrite8(0x21, static_cast<uint8_t>(m.BusRead8(0x21) | LINE_6)); },
         {"a line unmasked as found is left masked"}},
        {"IRQ 6 taken and never ended",
         config,
         "COMINFO",
         [](sim::Machine& m) {
             static const int device = 0;
             m.DriveIrq(6, &device, true);
             m.Pic().Acknowledge();
         },
         {"an interrupt is left in service"}},
        {"IRQ 10's vector not put back",
         config,
         "COMINFO",
         [](sim::Machine& m) {
             m.SetVector(sim::VectorOfIrq(10), FarPointer{0x0110, 0x1000});
         },
         {"the vector of IRQ 10 is not as found"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        const sim::Machine before(c.config);
        sim::Machine m(c.config);
        ASSERT_TRUE(m.Run(*sim::FindProgram(c.program), " /1").exited);
        c.after(m);
        std::vector<std::string> failures;
        fuzz::CheckInterruptControllers(m, before, failures);
        EXPECT_EQ(failures, c.expected);
        if (c.config.uarts[0].irq == 6) {
            EXPECT_EQ(m.Pic().Master().Imr() & LINE_6, LINE_6) << "the line was masked";
        }
    }
}

// COMINFO's interrupt line for a UART that sits alone at its address: the
// line its card is wired to; a line it is not wired to, or "in use" for a
// port whose interrupts are off, is reported.
TEST(FuzzInvariants, ComInfoMustShowTheLineTheCardIsWiredTo) {
    sim::MachineConfig config = sim::DefaultMachine();
    sim::MachineConfig gateOpen = config;
    gateOpen.uarts[0].out2Wired = false;
    struct Case {
        const char* what;
        const sim::MachineConfig& config;
        std::string shown, showInstead;
        std::vector<std::string> expected;
    };
    const Case CASES[] = {
        {"as shown", config, "", "", {}},
        {"IRQ 4 shown as 5",
         config,
         "     IRQ 4 ",
         "     IRQ 5 ",
         {"COMINFO showed IRQ 5 for the UART at 03F8"}},
        {"interrupts off shown in use",
         config,
         "     IRQ 4     ",
         "     IRQ in use",
         {"COMINFO showed the UART at 03F8 in use, interrupts off"}},
        {"a line through an unwired gate",
         gateOpen,
         "     IRQ none  ",
         "     IRQ 4     ",
         {"COMINFO showed IRQ 4 for the UART at 03F8"}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        sim::Machine m(c.config);
        const sim::RunResult result = m.Run(*sim::FindProgram("COMINFO"), " /1");
        ASSERT_TRUE(result.exited);
        std::string output = result.output;
        if (!c.shown.empty()) {
            const size_t at = output.find(c.shown);
            ASSERT_NE(at, std::string::npos) << output;
            output.replace(at, c.shown.size(), c.showInstead);
        }
        std::vector<std::string> failures;
        fuzz::CheckShownInterruptLines("COMINFO", c.config, output, failures);
        EXPECT_EQ(failures, c.expected);
    }
}
