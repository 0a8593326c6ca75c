// The serial hardware layer against the UART models: pacing, save and
// restore, detection, identification and the FIFO measurement.
#include <gtest/gtest.h>

#include "pc/bios_data.h"
#include "pc/flags.h"
#include "pc/machine.h"
#include "tests/layer_fixture.h"
#include "tests/trace_queries.h"
#include "uart/detect.h"
#include "uart/fifo.h"
#include "uart/line_settings.h"
#include "uart/pacing.h"
#include "uart/port_table.h"
#include "uart/serial.h"
#include "uart/uart_regs.h"

namespace {

sim::MachineConfig WithUarts(std::initializer_list<sim::UartConfig> uarts) {
    sim::MachineConfig config = BareMachine();
    config.uarts = uarts;
    return config;
}

void SelectAndMap(uint8_t port) {
    SelectPort(port);
    LoadRegisterMap();
}

// The save is checked through the snapshot it leaves in Serial and through the trace, and the
// restore through the trace and the device state reported after the run; the divisor is first
// found as 0x000C, changed by SetLineRate(13) and expected back at 0x000C.
TEST(UartState, SaveClearsDlabWithFourAccessesInsideTheInterruptStretchAndRestorePutsItBack) {
    sim::UartConfig com1 = Uart(0x3F8, "16450");
    com1.lcr = 0x83;  // found with DLAB set
    com1.divisor = 0x000C;
    com1.mcr = 0x0B;
    com1.ier = 0x05;
    // Copied out of Serial while the layer still runs, because the restore that follows may
    // rewrite the same snapshot.
    UartSnapshotRecord saved{};
    size_t saveEnd = 0;
    LayerRun run = RunLayer(WithUarts({com1}), [&] {
        SelectAndMap(1);
        SaveUartState();
        saved = Serial.uartSnapshot;
        // The trace length right after the save marks where the save's events end, so they can be
        // cut apart from the rate change and restore that follow.
        saveEnd = sim::CurrentMachine().TraceEvents().size();
        SetLineRate(13);  // the latch changes in between
        RestoreUartState();
    });
    EXPECT_EQ(saved.lineControl, 0x83);
    EXPECT_EQ(saved.divisor, 0x000C);
    EXPECT_EQ(saved.modemControl, 0x0B);
    EXPECT_EQ(saved.interruptEnable, 0x05);

    // The save reads LCR, then the latch inside one stretch with interrupts
    // disabled: four accesses, each paced by the recovery delay alone; then
    // MCR, IER and the status registers.
    const auto& t = run.machine->TraceEvents();
    // Slices the trace to the save alone: from the first event of the hook up to the mark taken
    // after SaveUartState; the casts to long are for iterator arithmetic.
    const Events save(t.begin() + long(run.hookStart), t.begin() + long(saveEnd));
    // Each Next() must be the very next event, so nothing may come between CLI and STI but the
    // four register accesses and their delays; the closing Not("CLI") forbids a second disabled
    // stretch between the status reads and the final STI.
    EXPECT_TRUE(InOrder(
        save, {"IN8 03FB 83", "CLI", Next("OUT8 03FB 83"), Next("DELAY"), Next("IN8 03F9 00"), Next("DELAY"),
               Next("IN8 03F8 0C"), Next("DELAY"), Next("OUT8 03FB 03"), Next("DELAY"), Next("STI"),
               "IN8 03FC 0B", "IN8 03F9 05", "IN8 03FA", "IN8 03FE", "IN8 03FD", Not("CLI"), "STI"}));
    // The restore: MCR and IER, then the latch and LCR in one such stretch,
    // which LCR's own write ends.
    EXPECT_TRUE(InOrder(
        run.HookTrace(),
        {"OUT8 03FC 0B", "OUT8 03F9 05", "CLI", Next("OUT8 03FB 80"), Next("DELAY"), Next("OUT8 03F8 0C"),
         Next("DELAY"), Next("OUT8 03F9 00"), Next("DELAY"), Next("OUT8 03FB 83"), Next("STI")}));
    // Read after the run has ended, so the register values reflect termination as well as the
    // hook's restore.
    nlohmann::json uart = UartReport(*run.machine, 0x3F8);
    EXPECT_EQ(Hex(uart["lcr"]), 0x83);
    EXPECT_EQ(Hex(uart["divisor"]), 0x000C);
}

// Each case names a chip model, or a latch-unstable register set with the five receive-buffer
// samples it answers, and the type code identification should give it; the registers are set to
// known values first so the test can check they come back unchanged.
TEST(UartIdentification, EachChipGetsItsCodeAndKeepsItsRegisters) {
    static const struct {
        const char* chip;
        std::vector<uint8_t> samples;
        uint8_t type;
        int scratch;  // -1: no scratch register
    } CASES[] = {
        {"8250", {}, UART_NO_SCRATCH, -1},
        {"16450", {}, UART_NO_FIFO, 0x55},
        {"16550", {}, UART_FIFO_UNUSABLE, 0x55},
        {"16550A", {}, UART_FIFO_USABLE, 0x55},
        {"latch-unstable", {0x00, 0x00, 0x70, 0x82, 0x93}, UART_LATCH_SIGNATURE, 0x55},
        {"latch-unstable", {0x00, 0x00, 0x00, 0x00, 0x41}, UART_LATCH_UNSTABLE, 0x55},
        {"latch-unstable",
         {0x55, 0x00, 0x70, 0x82, 0x93},
         UART_LATCH_SIGNATURE,
         0x55},                                                                  // sample 1 is not looked at
        {"latch-unstable", {0x10, 0x20, 0x30, 0x40, 0x50}, UART_NO_FIFO, 0x55},  // sample 2 is not v
        {"latch-unstable", {0x10, 0x00, 0x00, 0x00, 0x00}, UART_NO_FIFO, 0x55},  // samples 3-5 all v
    };
    // For each case the port is detected, then its reported type and the UART's register state
    // after the run are compared with the case.
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.chip) + " type " + std::to_string(c.type));
        sim::UartConfig u = Uart(0x3F8, c.chip);
        u.lcr = 0x1A;
        u.divisor = 0x0030;
        u.mcr = 0x03;
        u.ier = 0x01;
        u.rbrScript = c.samples;  // the register set answers them after its latch was written
        bool detected = false;
        uint8_t type = 0;
        LayerRun run = RunLayer(WithUarts({u}), [&] {
            SelectPort(1);
            detected = DetectPort();
            type = Serial.uartSnapshot.uartType;
        });
        // A run that never ended has no state worth checking, so the case is failed and the loop
        // moves on.
        if (!run.result.exited) {
            ADD_FAILURE() << "the run did not end";
            continue;
        }
        EXPECT_TRUE(detected);
        EXPECT_EQ(type, c.type);
        nlohmann::json uart = UartReport(*run.machine, 0x3F8);
        EXPECT_EQ(Hex(uart["lcr"]), 0x1A);
        if (c.samples.empty()) {
            EXPECT_EQ(Hex(uart["divisor"]), 0x0030);  // a latch that does not hold cannot be put back
        }
        EXPECT_EQ(Hex(uart["mcr"]), 0x03);
        EXPECT_EQ(Hex(uart["ier"]), 0x01);
        // The 8250 case has no scratch register, marked -1, so its value is checked only where one
        // exists.
        if (c.scratch >= 0) {
            EXPECT_EQ(Hex(uart["scr"]), c.scratch);
        }
        EXPECT_FALSE(uart["fifo"]["enabled"].get<bool>()) << "found off, put back off at termination";
    }
}

// Each case makes one read of the register test answer wrongly through FaultyUart and lists the
// LCR, divisor and IER the port is left with; the values show what the test steps wrote before the
// failed check, for example 0x550C once the DLM step has written 0x55.
TEST(UartDetection, AFailedRegisterTestLeavesWhatTheTestsWrote) {
    static const struct {
        const char* step;
        ReadFault fault;
        bool dosBox;
        bool detected;
        uint8_t lcr;
        uint16_t divisor;
        uint8_t ier;
    } CASES[] = {
        {"6: LCR with DLAB", {3, 0xAA, 1, 3, 0x2A}, false, false, 0xAA, 0x000C, 0x00},
        {"7: DLM", {1, 0x55, 1, 1, 0x54}, false, false, 0xAA, 0x550C, 0x00},
        {"8: LCR", {3, 0x35, 1, 3, 0x34}, false, false, 0x35, 0x550C, 0x00},
        {"9: IER", {1, 0x55, 2, 1, 0x55}, false, false, 0x35, 0x550C, 0x05},
        {"9 in a DOS box: not made", {1, 0x55, 2, 1, 0x55}, true, true, 0x03, 0x000C, 0x00},
        {"10: IIR", {1, 0x00, 1, 2, 0x02}, false, false, 0x35, 0x550C, 0x00},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.step);
        sim::UartConfig u = Uart(0x3F8, "16450");
        // Starts true so that a DetectPort that returns false is seen to change it.
        bool detected = true;
        uint8_t type = 0;
        LayerRun run = RunLayer(
            BareMachine(),
            [&] {
                // With the multitasker flag set, the IER step is not made, so detection succeeds
                // and the registers show the port's own values rather than the test writes.
                Pc.multitasker = c.dosBox ? FLAG_SET : FLAG_CLEAR;
                SelectPort(1);
                detected = DetectPort();
                type = Serial.uartSnapshot.uartType;
            },
            [&](sim::Machine& m) {
                auto uart = std::make_unique<FaultyUart>(m, u);
                uart->faults.push_back(c.fault);
                m.AddDevice(std::move(uart));
            });
        EXPECT_EQ(detected, c.detected);
        if (!c.detected) {
            EXPECT_EQ(type, UART_NOT_FOUND);
        }
        nlohmann::json uart = UartReport(*run.machine, 0x3F8);
        EXPECT_EQ(Hex(uart["lcr"]), c.lcr);
        EXPECT_EQ(Hex(uart["divisor"]), c.divisor);
        EXPECT_EQ(Hex(uart["ier"]), c.ier);
    }
}

// ReservedAddressMap holds one character per 8-port block from 0x100; 96 blocks reach 0x100 + 8 *
// 95 = 0x3F8, and exactly the listed blocks carry an 'X'.
TEST(UartDetection, RefusedAddressesGetNoAccessAtAll) {
    const char* map = ReservedAddressMap;
    std::set<uint16_t> reserved = {0x100, 0x170, 0x1F0, 0x320, 0x328, 0x370, 0x3B0,
                                   0x3B8, 0x3C0, 0x3C8, 0x3D0, 0x3D8, 0x3F0};
    // The check goes both ways: an 'X' where no reserved block is, or a reserved block without
    // one, fails.
    for (uint16_t block = 0; block < 96; ++block) {
        EXPECT_EQ(map[block] == 'X', reserved.count(uint16_t(0x100 + 8 * block)) == 1)
            << std::hex << 0x100 + 8 * block;
    }
    // Addresses below 0x100, the reserved blocks and a base whose eight registers would run past
    // 0xFFFF are expected to be refused; 0xFFF8 + 7 = 0xFFFF still fits, while 0xFFF9 + 7 wraps.
    static const struct {
        uint16_t base;
        bool probed;
    } CASES[] = {
        {0x0000, false}, {0x0020, false}, {0x00F8, false}, {0x0100, false}, {0x0108, true},
        {0x03F0, false}, {0x03F4, false}, {0x03F8, true},  {0x02E8, true},  {0x3220, true},
        {0xFFF8, true},  {0xFFF9, false},  // the last registers would wrap to port 0
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(testing::Message() << std::hex << c.base);
        uint64_t before = 0, after = 0;
        FifoRecord record{};
        LayerRun run = RunLayer(BareMachine(), [&] {
            // Port 5 is entry 4: SelectPort counts from 1, the tables from 0.
            Serial.ports[4].baseAddress = c.base;
            SelectPort(5);
            before = sim::CurrentMachine().IoAccesses();
            EXPECT_FALSE(DetectPort());
            after = sim::CurrentMachine().IoAccesses();
            record = Serial.fifoRecords[4];
        });
        // An address counts as probed only if the I/O access count grew during DetectPort.
        EXPECT_EQ(after > before, c.probed);
        // A refused address must also leave its FIFO record unmeasured, and a probed one must
        // leave it measured.
        EXPECT_EQ(IsUnmeasured(record), !c.probed);
        if (c.probed) {
            EXPECT_EQ(record.iirAtMeasurement, 0xFF);  // nothing answers there
        }
    }
}

// The trigger level set on the model is the one the measurement must report, and fcr is the FCR
// byte that termination is expected to write back for it.
TEST(FifoMeasurement, FindsTheTriggerLevelAndTerminationPutsItBackInsideALoopbackWindow) {
    static const struct {
        uint8_t trigger;
        uint8_t fcr;
    } CASES[] = {{1, 0x0F}, {4, 0x4F}, {8, 0x8F}, {14, 0xCF}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(int(c.trigger));
        sim::UartConfig u = Uart(0x2F8, "16550A");
        u.fifo = {true, c.trigger};
        u.mcr = 0x0B;
        u.lcr = 0x1A;
        FifoRecord record{};
        uint8_t type = 0;
        LayerRun run = RunLayer(WithUarts({u}), [&] {
            SelectPort(2);
            EXPECT_TRUE(DetectPort());
            record = Serial.fifoRecords[1];
            type = Serial.uartSnapshot.uartType;
        });
        EXPECT_EQ(record.triggerClass, c.trigger);
        EXPECT_EQ(record.iirAtMeasurement, 0xC1);
        EXPECT_EQ(type, UART_FIFO_USABLE);
        // Identification left the FIFO at trigger 14; termination restores it.
        // Termination switches it off, then enables it at the measured
        // level inside a loopback window.
        const Events end = EventsFrom(run.TerminationTrace(), "OUT8 02FA 00");
        char fcr[32];
        snprintf(fcr, sizeof fcr, "OUT8 02FA %02X", c.fcr);
        // The Not() checks keep MCR from being written between the steps, so the FIFO is enabled
        // at its level only while loopback is on and before MCR returns to 0x0B.
        EXPECT_TRUE(InOrder(end, {"OUT8 02FA 00", Not("OUT8 02FC"), "OUT8 02FC 1B", Not("OUT8 02FC"), fcr,
                                  Not("OUT8 02FC"), "OUT8 02FC 0B"}));
        // The level is written once, and MCR is put back once.
        EXPECT_EQ(Count(end, fcr), 1u);
        EXPECT_EQ(Count(end, "OUT8 02FC 0B"), 1u);
        nlohmann::json uart = UartReport(*run.machine, 0x2F8);
        EXPECT_TRUE(uart["fifo"]["enabled"].get<bool>());
        EXPECT_EQ(uart["fifo"]["trigger"].get<int>(), c.trigger);
        EXPECT_EQ(Hex(uart["mcr"]), 0x0B);
        EXPECT_EQ(Hex(uart["lcr"]), 0x1A);
    }
}

// How a measurement that finds no level ends.
enum MeasurementEnd { NOT_MEASURED, TICK_BUDGET_SPENT, DRAIN_BOUND_REACHED };

// Each case leaves one register of a FaultyUart stuck at a value, or the FIFO off, and lists the
// IIR the measurement sees, whether termination writes FCR, whether the FIFO ends enabled and how
// the measurement ends.
TEST(FifoMeasurement, SkippedOrFailedMeasurementsAndWhatTerminationDoes) {
    static const struct {
        const char* name;
        std::map<uint8_t, uint8_t> stuck;
        bool fifoOn;
        uint8_t iir;
        bool touchedAtTermination;
        bool fifoAfter;
        MeasurementEnd end;
    } CASES[] = {
        {"FIFO off", {}, false, 0x01, true, false, NOT_MEASURED},
        {"modem status pending", {{2, 0xC0}}, true, 0xC0, false, true, NOT_MEASURED},
        {"IER bits 7-4 set", {{1, 0xF0}}, true, 0xC1, true, false, NOT_MEASURED},
        {"MCR bits 7-5 set", {{4, 0xEB}}, true, 0xC1, true, false, NOT_MEASURED},
        {"no received-data indication", {{2, 0xC1}}, true, 0xC1, true, false, TICK_BUDGET_SPENT},
        {"an interrupt that never clears", {{2, 0xC4}}, true, 0xC4, true, false, DRAIN_BOUND_REACHED},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        sim::UartConfig u = Uart(0x3F8, "16550A");
        u.fifo = {c.fifoOn, 8};
        u.divisor = 0x0030;
        FifoRecord record{};
        uint64_t started = 0, ended = 0;
        LayerRun run = RunLayer(
            BareMachine(),
            [&] {
                SelectAndMap(1);
                started = sim::CurrentMachine().NowNs();
                MeasureFifoTrigger();
                ended = sim::CurrentMachine().NowNs();
                record = Serial.fifoRecords[0];
            },
            [&](sim::Machine& m) {
                auto uart = std::make_unique<FaultyUart>(m, u);
                uart->stuck = c.stuck;
                m.AddDevice(std::move(uart));
            });
        // hookEnd below hookStart marks a run that ended inside the hook, after which the
        // measurement results cannot be trusted.
        if (!run.result.exited || run.hookEnd < run.hookStart) {
            ADD_FAILURE() << "did not end, or ended in the hook; timed out: " << run.result.timedOut;
            continue;
        }
        EXPECT_EQ(record.triggerClass, 0);
        EXPECT_EQ(record.iirAtMeasurement, c.iir);
        // A spent tick budget must take that many ticks, give or take one, since the budget starts
        // at an unknown point within a tick; every other ending must come within a single tick.
        if (c.end == TICK_BUDGET_SPENT) {
            EXPECT_GE(ended - started, (MEASUREMENT_TICK_BUDGET - 1) * sim::TICK_PERIOD_NS);
            EXPECT_LE(ended - started, (MEASUREMENT_TICK_BUDGET + 1) * sim::TICK_PERIOD_NS);
        } else {
            EXPECT_LT(ended - started, sim::TICK_PERIOD_NS);
        }
        // Each drain pass reads the receive buffer once, so the count of such reads equals the
        // pass limit.
        if (c.end == DRAIN_BOUND_REACHED) {
            EXPECT_EQ(Count(run.HookTrace(), "IN8 03F8 00"), static_cast<size_t>(INTERRUPT_DRAIN_PASS_LIMIT));
        }
        nlohmann::json uart = UartReport(*run.machine, 0x3F8);
        EXPECT_EQ(Hex(uart["divisor"]), 0x0030) << "the state is put back after a measurement attempt";
        const Events end = run.TerminationTrace();
        // FCR is cleared at termination in the cases that expect it and untouched in the others.
        EXPECT_EQ(Count(end, "OUT8 03FA 00"), c.touchedAtTermination ? 1u : 0u);
        if (c.touchedAtTermination) {
            // FIFOs off, and no level to put back: MSR and LSR are read
            // right after, nothing else between.
            EXPECT_TRUE(InOrder(end, {"OUT8 03FA 00", Not("IN8"), Not("OUT8"), "IN8 03FE", Not("IN8"),
                                      Not("OUT8"), "IN8 03FD"}));
        }
        EXPECT_EQ(uart["fifo"]["enabled"].get<bool>(), c.fifoAfter);
    }
}

// The classes form ranges: 1 to 3 bytes give class 1, 4 to 7 give 4, 8 to 13 give 8, 14 to 255
// give 14, and 256 gives 1.
TEST(FifoMeasurement, TheBytesSentUntilTheReceivedDataIndicationGiveTheClass) {
    static const struct {
        int sent;
        uint8_t triggerClass;
    } CASES[] = {{1, 1}, {3, 1}, {4, 4}, {7, 4}, {8, 8}, {13, 8}, {14, 14}, {255, 14}, {256, 1}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.sent);
        sim::UartConfig u = Uart(0x3F8, "16550A");
        u.fifo = {true, 14};
        FifoRecord record{};
        RunLayer(
            BareMachine(),
            [&] {
                SelectAndMap(1);
                MeasureFifoTrigger();
                record = Serial.fifoRecords[0];
            },
            [&](sim::Machine& m) {
                auto uart = std::make_unique<FaultyUart>(m, u);
                // The first look, the save's read and the drain see nothing
                // pending; then a transmitter-empty indication after every
                // byte until the received-data indication.
                std::vector<uint8_t>& iir = uart->scripts[UART_IIR];
                // For sent = 4 the script is C1 C1 C1 C2 C2 C2 C4: three quiet reads, three
                // transmitter-empty indications, then the received-data indication after the
                // fourth byte.
                iir = {0xC1, 0xC1, 0xC1};
                for (int i = 1; i < c.sent; ++i) iir.push_back(0xC2);
                iir.push_back(0xC4);
                m.AddDevice(std::move(uart));
            });
        EXPECT_EQ(record.triggerClass, c.triggerClass);
        EXPECT_EQ(record.iirAtMeasurement, 0xC1);
    }
}

// A second DetectPort on a port that was already measured must not measure it again, and an
// address with nothing there must record 0xFF and get no writes at termination.
TEST(FifoMeasurement, APortIsMeasuredOnceAndAnEmptyAddressIsLeftAlone) {
    sim::UartConfig u = Uart(0x3F8, "16550A");
    u.fifo = {true, 4};
    LayerRun run = RunLayer(WithUarts({u}), [&] {
        SelectPort(1);
        EXPECT_TRUE(DetectPort());
        EXPECT_TRUE(DetectPort());
        SelectPort(3);  // 3E8: nothing there
        EXPECT_FALSE(DetectPort());
        EXPECT_EQ(Serial.fifoRecords[2].iirAtMeasurement, 0xFF);
    });
    // The loopback MCR write appears once across both DetectPort calls.
    EXPECT_EQ(Count(run.HookTrace(), "OUT8 03FC 13"), 1u) << "one loopback measurement";
    // Masking off the low three bits matches any register of the block 3E8 to 3EF.
    for (const sim::TraceEvent& e : run.TerminationTrace())
        EXPECT_FALSE(e.kind == sim::TraceKind::OUT8 && (e.args[0] & ~7u) == 0x3E8)
            << sim::FormatTraceEvent(e);
}

// The latch-unstable set is identified first and the pacing checked right after it; a plain 16450
// detected afterwards must pause in full again, so the change holds only while such a set is
// selected.
TEST(AccessPacing, TheCountingLoopIsDroppedOnceARegisterSetOfType5WasIdentified) {
    sim::UartConfig odd = Uart(0x3F8, "latch-unstable");
    odd.rbrScript = {0x00, 0x00, 0x00, 0x00, 0x41};
    sim::UartConfig plain = Uart(0x2F8, "16450");
    size_t afterOdd = 0, afterPlainDetect = 0, afterPlainRate = 0;
    LayerRun run = RunLayer(WithUarts({odd, plain}), [&] {
        SelectPort(1);
        EXPECT_TRUE(DetectPort());
        EXPECT_EQ(Serial.uartSnapshot.uartType, UART_LATCH_UNSTABLE);
        SetLineRate(8);
        afterOdd = sim::CurrentMachine().TraceEvents().size();
        SelectPort(2);
        EXPECT_TRUE(DetectPort());
        afterPlainDetect = sim::CurrentMachine().TraceEvents().size();
        SetLineRate(8);
        afterPlainRate = sim::CurrentMachine().TraceEvents().size();
    });
    const auto& t = run.machine->TraceEvents();
    // Cut from the restore's first LCR write to the end of the first rate setting, so the counting
    // loops of the earlier identification steps are not counted.
    const Events identifyEnd = EventsFrom(Events(t.begin() + long(run.hookStart), t.begin() + long(afterOdd)),
                                          "OUT8 03FB 80");  // the restore
    EXPECT_EQ(Count(identifyEnd, "LOOP 1"), 0u) << "restore and rate setting pause with the delay alone";
    EXPECT_GT(Count(identifyEnd, "DELAY"), 0u);
    const Events plainRate(t.begin() + long(afterPlainDetect), t.begin() + long(afterPlainRate));
    // Six counting loops in the plain port's rate setting show the full pacing is back.
    EXPECT_EQ(Count(plainRate, "LOOP 1"), 6u) << "a type 1 port pauses in full again";
}

// The tick word is set just below its wrap point, so the wait must count across 0xFFFF to 0x0000:
// from 0xFFFF, two ticks end at 0x0001.
TEST(WaitTicks, WaitsAcrossTheWrapOfTheTickWord) {
    static const struct {
        uint16_t start;
        uint16_t n;
        uint16_t end;
    } CASES[] = {{0xFFFF, 2, 0x0001}, {0xFFFE, 2, 0x0000}, {0x1234, 1, 0x1235}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.start);
        uint16_t after = 0;
        uint64_t took = 0;
        RunLayer(BareMachine(), [&] {
            // Start right after a tick, so the wait lasts almost n periods.
            const uint16_t t0 = ReadBiosWord(BIOS_TICK_OFFSET);
            // Busy-waits for the tick word to change, so the wait below begins at the start of a
            // tick period.
            while (ReadBiosWord(BIOS_TICK_OFFSET) == t0) {
            }
            WriteBiosWord(BIOS_TICK_OFFSET, c.start);
            const uint64_t began = sim::CurrentMachine().NowNs();
            WaitTicks(c.n);
            took = sim::CurrentMachine().NowNs() - began;
            after = ReadBiosWord(BIOS_TICK_OFFSET);
        });
        EXPECT_EQ(after, c.end);
        // Starting right after a tick, a wait of n ticks lasts more than n - 1 periods and at most
        // n.
        EXPECT_GT(took, (c.n - 1) * sim::TICK_PERIOD_NS);
        EXPECT_LE(took, c.n * sim::TICK_PERIOD_NS);
    }
}

}  // namespace
