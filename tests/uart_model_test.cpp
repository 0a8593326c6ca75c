// The simulated UARTs, driven through the machine's I/O bus.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sim/chips.h"
#include "sim/machine_file.h"
#include "sim/report.h"
#include "sim/summary.h"
#include "tests/uart_model_fixture.h"

namespace {

// Tolerance around each predicted edge: a check sits this far before the edge, and Wait(2 *
// MARGIN_NS) moves it the same distance after, so each edge is pinned to within one microsecond.
constexpr uint64_t MARGIN_NS = 500;
// LoopbackTriggerCount waits this long between IIR reads, so a detected interrupt can lag its
// cause by a few polls; the upper elapsed bound allows three.
constexpr uint64_t POLL_NS = 2000;  // one IIR read with its access pause, roughly

// Frame times: frame bits x divisor x 16 / 1.8432 MHz.
constexpr uint64_t FRAME_12_8N1_NS = 1041667;  // 10 bits at 9600 bit/s
// One bit at divisor 12: 12 x 16 / 1.8432 MHz = 104166.7 ns, a tenth of FRAME_12_8N1_NS.
constexpr uint64_t BIT_12_NS = 104167;
constexpr uint64_t FRAME_11_8N1_NS = 954861;   // 10 bits at 10473 bit/s
constexpr uint64_t FRAME_48_7E2_NS = 4583333;  // 11 bits at 2400 bit/s
constexpr uint64_t FRAME_1_5N15_NS = 65104;    // 7.5 bits at 115200 bit/s
constexpr uint64_t FRAME_1_8N1_NS = 86806;     // 10 bits at 115200 bit/s

// LCR word-length bits 11 select 8 data bits, with no parity and one stop bit.
constexpr uint8_t LCR_8N1 = 0x03;
// Word-length bits 10 give 7 data bits, bit 2 two stop bits, bit 3 parity on, bit 4 even parity: 1
// + 7 + 1 + 2 = 11 bits per frame.
constexpr uint8_t LCR_7E2 = 0x1E;
constexpr uint8_t LCR_5N15 = 0x04;
constexpr uint8_t FCR_OFF = 0x00;
// Enables the FIFOs, empties both of them and sets the receive trigger to 14 characters.
constexpr uint8_t FCR_ON_14 =
    UART_FCR_ENABLE | UART_FCR_CLEAR_RCVR | UART_FCR_CLEAR_XMIT | UART_FCR_TRIGGER_14;
// In loopback DTR and RTS come back as DSR and CTS, so turning them on sets those change bits in
// MSR.
constexpr uint8_t MCR_LOOP_DTR_RTS = UART_MCR_LOOP | UART_MCR_DTR | UART_MCR_RTS;
// Masks off IIR bits 6 and 7, which show the FIFO state, so interrupt codes compare the same with
// FIFOs on or off.
constexpr uint8_t IIR_LOW = 0x0F;

// FCR = 0xC7 shows FIFOs only where they exist: the 16550 reports just bit 7 and the 16550A bits 7
// and 6. The 8250 has no scratch register, so SCR reads 0xFF instead of 0x55.
TEST(UartModel, ChipsDifferInScratchRegisterAndFifoBits) {
    static const struct {
        const char* chip;
        uint8_t scratch;           // SCR after writing 0x55
        uint8_t iirFifoOn;         // IIR after FCR = 0xC7
        uint8_t iirNotProgrammed;  // IIR after FCR = 0x00, then 0xC6 (bit 0 clear)
    } CASES[] = {
        {"8250", 0xFF, 0x01, 0x01},   {"16450", 0x55, 0x01, 0x01},          {"16550", 0x55, 0x81, 0x01},
        {"16550A", 0x55, 0xC1, 0x01}, {"latch-unstable", 0x55, 0x01, 0x01},
    };
    // Every UART chip in the catalogue must have a row here, so a chip added without its scratch
    // and FIFO behaviour fails this test.
    for (const sim::Chip& chip : sim::CHIPS) {
        if (chip.kind != sim::DeviceKind::UART) continue;
        const bool listed = std::any_of(std::begin(CASES), std::end(CASES),
                                        [&chip](const auto& c) { return std::string(c.chip) == chip.name; });
        EXPECT_TRUE(listed) << chip.name << " has no case here";
    }
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.chip);
        UartBench b(UartOf(c.chip));
        b.Out(UART_SCR, 0x55);
        EXPECT_EQ(b.In(UART_SCR), c.scratch);
        EXPECT_EQ(b.In(UART_IIR), UART_IIR_NO_INT);
        b.Out(UART_FCR, 0xC7);
        EXPECT_EQ(b.In(UART_IIR), c.iirFifoOn);
        // FIFOs go off first; the next write lacks the enable bit, so IIR must still show them off
        // on every chip although the other bits are set.
        b.Out(UART_FCR, FCR_OFF);
        b.Out(UART_FCR, 0xC6);
        EXPECT_EQ(b.In(UART_IIR), c.iirNotProgrammed);
    }
}

// IER keeps only its low four bits and MCR its low five; the rest read zero, so 0x55 written to
// IER reads back as 0x05.
TEST(UartModel, DlabSwitchesTheLatchInAndUnusedBitsReadZero) {
    for (const sim::Chip& chip : sim::CHIPS) {
        if (chip.kind != sim::DeviceKind::UART) continue;
        SCOPED_TRACE(chip.name);
        UartBench b(UartOf(chip.name));
        b.Out(UART_IER, 0xFF);
        b.Out(UART_MCR, 0xFF);
        EXPECT_EQ(b.In(UART_IER), 0x0F);
        EXPECT_EQ(b.In(UART_MCR), 0x1F);
        b.Out(UART_IER, 0x55);
        EXPECT_EQ(b.In(UART_IER), 0x05);

        // 0x9A is 0x1A with DLAB (bit 7) set. While DLAB is set, offsets 0 and 1 reach the divisor
        // latch instead of THR and IER, and LCR reads back with DLAB included.
        b.Out(UART_LCR, 0x9A);
        b.Out(UART_DLL, 0x34);
        b.Out(UART_DLM, 0x12);
        EXPECT_EQ(b.In(UART_DLL), 0x34);
        EXPECT_EQ(b.In(UART_DLM), 0x12);
        EXPECT_EQ(b.In(UART_LCR), 0x9A);
        // After DLAB is cleared, IER still holding 0x05 and an idle transmitter show that neither
        // latch write leaked into IER or THR.
        b.Out(UART_LCR, 0x1A);
        EXPECT_EQ(b.In(UART_IER), 0x05) << "the DLM write reached IER";
        EXPECT_EQ(b.In(UART_LSR), UART_LSR_THR_EMPTY | UART_LSR_TRANSMITTER_EMPTY)
            << "the DLL write was sent";
        EXPECT_EQ(b.In(UART_LCR), 0x1A);
    }
}

// The loopback experiment that measures a receive trigger level: one byte on
// every THR-empty indication, until IIR shows received data. Returns the
// bytes written and, in `elapsed`, the time from the first byte to the end.
int LoopbackTriggerCount(UartBench& b, uint16_t divisor, uint64_t& elapsed) {
    // SetLine leaves DLAB clear, which the THR, IER and IIR accesses below rely on.
    b.SetLine(divisor, LCR_8N1);
    // Loopback returns each transmitted byte to the receiver; DTR and RTS also raise DSR and CTS,
    // whose change bits the drain loop then clears.
    b.Out(UART_MCR, MCR_LOOP_DTR_RTS);
    b.Out(UART_IER, UART_IER_RDI | UART_IER_THRI | UART_IER_RLSI | UART_IER_MSI);
    // Drains every pending cause before timing starts: RBR clears received data, LSR line status,
    // MSR modem status, and the IIR read itself clears a THR-empty indication. After 21 rounds
    // that still leave something pending it returns -1.
    for (int i = 0; (b.In(UART_IIR) & IIR_LOW) != UART_IIR_NO_INT; ++i) {
        if (i > 20) return -1;
        b.In(UART_RBR);
        b.In(UART_LSR);
        b.In(UART_MSR);
    }
    const uint64_t start = b.Now();
    int count = 0;
    bool send = true;
    // 100000 polls of POLL_NS bound the run at 200 ms of simulated time before it gives up with
    // -1.
    for (int polls = 0; polls < 100000; ++polls) {
        // A byte is written only after a THR-empty indication, so one byte is shifting and at most
        // one waits. That is why the count reaches one more than the trigger by the time received
        // data shows.
        if (send) {
            b.Out(UART_THR, 0x5A);
            ++count;
            send = false;
        }
        b.Wait(POLL_NS);
        const uint8_t iir = b.In(UART_IIR) & IIR_LOW;
        // Bit 0 set means nothing is pending, so the next poll waits again.
        if (iir & UART_IIR_NO_INT) continue;
        if (iir == UART_IIR_MSI) {
            b.In(UART_MSR);
        } else if (iir & UART_IIR_RDI) {  // received data, line status or timeout
            elapsed = b.Now() - start;
            return count;
        } else {
            send = true;
        }
    }
    return -1;
}

// For trigger 1, byte 1 moves to the shift register at once, so THR empty lets byte 2 go; byte 1
// arrives a frame later and fires the trigger, giving 2 bytes and 1 frame. FIFO off, the 16550 and
// the 16450 all behave like trigger 1.
TEST(UartModel, LoopbackTriggerMeasurementCountsTriggerPlusOne) {
    static const struct {
        const char* chip;
        uint8_t fcr;
        uint16_t divisor;
        uint64_t frameNs;
        int bytes;   // written by the time received data is indicated
        int frames;  // characters received by then
    } CASES[] = {
        {"16550A", UART_FCR_ENABLE | UART_FCR_TRIGGER_1, 11, FRAME_11_8N1_NS, 2, 1},
        {"16550A", UART_FCR_ENABLE | UART_FCR_TRIGGER_4, 11, FRAME_11_8N1_NS, 5, 4},
        {"16550A", UART_FCR_ENABLE | UART_FCR_TRIGGER_8, 11, FRAME_11_8N1_NS, 9, 8},
        {"16550A", UART_FCR_ENABLE | UART_FCR_TRIGGER_14, 11, FRAME_11_8N1_NS, 15, 14},
        {"16550A", UART_FCR_ENABLE | UART_FCR_TRIGGER_14, 12, FRAME_12_8N1_NS, 15, 14},
        {"16550A", FCR_OFF, 11, FRAME_11_8N1_NS, 2, 1},
        {"16550", UART_FCR_ENABLE | UART_FCR_TRIGGER_14, 11, FRAME_11_8N1_NS, 2,
         1},  // its FIFO does not work
        {"16450", UART_FCR_ENABLE | UART_FCR_TRIGGER_14, 11, FRAME_11_8N1_NS, 2, 1},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.chip) + " FCR " + std::to_string(c.fcr) + " divisor " +
                     std::to_string(c.divisor));
        UartBench b(UartOf(c.chip));
        // FCR is written before LoopbackTriggerCount, so its FIFO mode and trigger are in place
        // when the first byte goes out.
        b.Out(UART_FCR, c.fcr);
        uint64_t elapsed = 0;
        EXPECT_EQ(LoopbackTriggerCount(b, c.divisor, elapsed), c.bytes);
        // elapsed must match the arrival of the trigger'th character, with the margin allowed
        // early and three polls late. Trigger 14 at divisor 11 gives 14 x 954861 = 13368054 ns, so
        // 13367554 to 13374054.
        EXPECT_GE(elapsed, c.frames * c.frameNs - MARGIN_NS);
        EXPECT_LE(elapsed, c.frames * c.frameNs + 3 * POLL_NS);
    }
}

// Characters queued at one instant drain one per frame; LSR is checked half a microsecond either
// side of each frame's end.
TEST(UartModel, TransmitterTakesOneFramePerCharacter) {
    static const struct {
        const char* chip;
        uint8_t fcr;
        uint16_t divisor;
        uint8_t lcr;
        uint64_t frameNs;
        int characters;
    } CASES[] = {
        {"16450", FCR_OFF, 12, LCR_8N1, FRAME_12_8N1_NS, 1},
        {"16450", FCR_OFF, 48, LCR_7E2, FRAME_48_7E2_NS, 2},
        {"8250", FCR_OFF, 1, LCR_5N15, FRAME_1_5N15_NS, 2},
        {"16550A", FCR_OFF, 48, LCR_7E2, FRAME_48_7E2_NS, 2},
        {"16550A", FCR_ON_14, 1, LCR_5N15, FRAME_1_5N15_NS, 5},
        {"16550A", FCR_ON_14, 12, LCR_8N1, FRAME_12_8N1_NS, 17},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.chip) + " divisor " + std::to_string(c.divisor) + " characters " +
                     std::to_string(c.characters));
        UartBench b(UartOf(c.chip));
        b.Out(UART_FCR, c.fcr);
        b.SetLine(c.divisor, c.lcr);
        // All characters are written at the same simulated instant, since bus accesses take no
        // time; the first moves straight to the shift register.
        for (int i = 0; i < c.characters; ++i) b.Out(UART_THR, static_cast<uint8_t>(i));
        const uint64_t start = b.Now();
        // After k frames, `characters - k` are left: one in the shift register, the rest waiting.
        auto expected = [&](int sent) {
            // THR empty once at most the shifting character is left, transmitter empty once none
            // is. Two characters at 7E2 read LSR 0 until 4583333 ns, THR empty until 9166666 ns,
            // then both bits.
            const int left = c.characters - sent;
            return (left <= 1 ? UART_LSR_THR_EMPTY : 0) | (left == 0 ? UART_LSR_TRANSMITTER_EMPTY : 0);
        };
        EXPECT_EQ(b.In(UART_LSR), expected(0));
        for (int k = 1; k <= c.characters; ++k) {
            // Each target is measured from start rather than from the previous wait, so per-frame
            // rounding does not build up over 17 frames.
            b.Wait(start + k * c.frameNs - MARGIN_NS - b.Now());
            EXPECT_EQ(b.In(UART_LSR), expected(k - 1)) << "just before frame " << k << " ends";
            b.Wait(2 * MARGIN_NS);
            EXPECT_EQ(b.In(UART_LSR), expected(k)) << "just after frame " << k << " ends";
        }
    }
}

TEST(UartModel, ThrEmptyInterruptTiming) {
    // In FIFO mode the PC16550D delays the indication by a character time
    // less one stop bit unless the transmit FIFO held two characters at once.
    static const struct {
        const char* chip;
        uint8_t fcr;
        int characters;
        uint64_t dueNs;
    } CASES[] = {
        {"16450", FCR_OFF, 1, 0},
        {"16450", FCR_OFF, 2, FRAME_12_8N1_NS},
        {"16550A", FCR_OFF, 2, FRAME_12_8N1_NS},
        {"16550A", FCR_ON_14, 1, FRAME_12_8N1_NS - BIT_12_NS},
        {"16550A", FCR_ON_14, 2, 2 * FRAME_12_8N1_NS - BIT_12_NS},
        {"16550A", FCR_ON_14, 3, 2 * FRAME_12_8N1_NS},
    };
    // With FIFO on, one character is due at 1041667 - 104167 = 937500 ns. Two are due a bit short
    // of two frames, since the second waited alone in the FIFO. Three are due at two frames
    // exactly, since the FIFO held two at once.
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.chip) + " FCR " + std::to_string(c.fcr) + " characters " +
                     std::to_string(c.characters));
        UartBench b(UartOf(c.chip));
        b.Out(UART_FCR, c.fcr);
        // IIR's FIFO bits are read after FCR, so the expected values carry 0xC0 when FIFOs are on
        // and nothing otherwise.
        const uint8_t fifoBits = b.In(UART_IIR) & UART_IIR_FIFO_MASK;
        const uint8_t none = fifoBits | UART_IIR_NO_INT, thre = fifoBits | UART_IIR_THRI;
        b.SetLine(12, LCR_8N1);
        b.Out(UART_IER, UART_IER_THRI);
        EXPECT_EQ(b.In(UART_IIR), thre) << "enabling it with THR empty raises it";
        EXPECT_EQ(b.In(UART_IIR), none) << "reading IIR clears it";
        // Switching THRI off and on makes it pending again before the characters go in, so the
        // first check after them shows that a THR write clears it.
        b.Out(UART_IER, 0);
        b.Out(UART_IER, UART_IER_THRI);
        EXPECT_EQ(b.In(UART_IER), UART_IER_THRI);
        for (int i = 0; i < c.characters; ++i) b.Out(UART_THR, 0x41);
        const uint64_t start = b.Now();
        // A dueNs of 0 means the single character went to the shift register at once on the 16450,
        // leaving THR empty, so the indication is checked straight away.
        if (c.dueNs > 0) {
            EXPECT_EQ(b.In(UART_IIR), none) << "writing THR clears it";
            b.Wait(start + c.dueNs - MARGIN_NS - b.Now());
            EXPECT_EQ(b.In(UART_IIR), none);
            b.Wait(2 * MARGIN_NS);
        }
        // The indication must appear within the margin after its due time and be cleared by this
        // read.
        EXPECT_EQ(b.In(UART_IIR), thre);
        EXPECT_EQ(b.In(UART_IIR), none);
    }
}

TEST(UartModel, InterruptPrioritiesAndOverrun) {
    // 16450 in loopback: the second character overwrites the first.
    UartBench b(UartOf("16450"));
    b.SetLine(1, LCR_8N1);
    b.Out(UART_MCR, MCR_LOOP_DTR_RTS);
    b.Out(UART_IER, UART_IER_RDI | UART_IER_THRI | UART_IER_RLSI | UART_IER_MSI);
    b.Out(UART_THR, 0x11);
    b.Out(UART_THR, 0x22);
    // At divisor 1, 8N1, the first character lands at 86806 ns and the second at 173612 ns,
    // overwriting the first.
    b.Wait(2 * FRAME_1_8N1_NS + MARGIN_NS);
    // The overrun makes priorities show one at a time: line status first, cleared by LSR; received
    // data, cleared by RBR with the second character; THR empty, cleared by its IIR read; modem
    // status from DTR and RTS last, cleared by MSR.
    EXPECT_EQ(b.In(UART_IIR), UART_IIR_RLSI);
    EXPECT_EQ(b.In(UART_LSR),
              UART_LSR_DATA_READY | UART_LSR_OVERRUN | UART_LSR_THR_EMPTY | UART_LSR_TRANSMITTER_EMPTY);
    EXPECT_EQ(b.In(UART_IIR), UART_IIR_RDI);
    EXPECT_EQ(b.In(UART_RBR), 0x22);
    EXPECT_EQ(b.In(UART_IIR), UART_IIR_THRI);
    EXPECT_EQ(b.In(UART_IIR), UART_IIR_MSI);
    EXPECT_EQ(b.In(UART_MSR), UART_MSR_CTS | UART_MSR_DSR | UART_MSR_DELTA_CTS | UART_MSR_DELTA_DSR);
    EXPECT_EQ(b.In(UART_IIR), UART_IIR_NO_INT);
    EXPECT_EQ(b.In(UART_LSR), UART_LSR_THR_EMPTY | UART_LSR_TRANSMITTER_EMPTY);
}

TEST(UartModel, FullReceiveFifoLosesTheNewCharacter) {
    UartBench b(UartOf("16550A"));
    b.Out(UART_FCR, FCR_ON_14);
    b.SetLine(1, LCR_8N1);
    b.Out(UART_MCR, UART_MCR_LOOP);
    for (uint8_t i = 0; i < 17; ++i) b.Out(UART_THR, i);  // 16 in the FIFO, one in the shift register
    // After 17 frames all characters have arrived; the 17th found the 16-byte FIFO full and was
    // dropped, setting overrun.
    b.Wait(17 * FRAME_1_8N1_NS + MARGIN_NS);
    EXPECT_EQ(b.In(UART_LSR),
              UART_LSR_DATA_READY | UART_LSR_OVERRUN | UART_LSR_THR_EMPTY | UART_LSR_TRANSMITTER_EMPTY);
    for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(b.In(UART_RBR), i);
    // The earlier LSR read cleared overrun, and reading all 16 characters cleared data ready.
    EXPECT_EQ(b.In(UART_LSR), UART_LSR_THR_EMPTY | UART_LSR_TRANSMITTER_EMPTY);
}

TEST(UartModel, CharacterGoesWhereItsStartBitWent) {
    // Loopback switched halfway through the frame of one character.
    static const struct {
        uint8_t mcrAtStart, mcrHalfway;
        uint8_t lsr;  // after the frame
        int lineCharacters;
    } CASES[] = {
        {UART_MCR_LOOP, UART_MCR_LOOP, UART_LSR_DATA_READY | UART_LSR_THR_EMPTY | UART_LSR_TRANSMITTER_EMPTY,
         0},
        {UART_MCR_LOOP, 0x00, UART_LSR_DATA_READY | UART_LSR_THR_EMPTY | UART_LSR_TRANSMITTER_EMPTY, 0},
        {0x00, UART_MCR_LOOP, UART_LSR_THR_EMPTY | UART_LSR_TRANSMITTER_EMPTY, 1},
        {0x00, 0x00, UART_LSR_THR_EMPTY | UART_LSR_TRANSMITTER_EMPTY, 1},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE("MCR " + std::to_string(c.mcrAtStart) + " then " + std::to_string(c.mcrHalfway));
        UartBench b(UartOf("16450"));
        b.SetLine(12, LCR_8N1);
        b.Out(UART_MCR, c.mcrAtStart);
        b.Out(UART_THR, 0x61);
        // The MCR change lands half a frame in, after the start bit; the second wait carries past
        // the end of the frame.
        b.Wait(FRAME_12_8N1_NS / 2);
        b.Out(UART_MCR, c.mcrHalfway);
        b.Wait(FRAME_12_8N1_NS);
        // With loopback on at the start bit, the character reaches the receiver whatever MCR is
        // later. Without it, the character goes out on the line, which lineCharacters counts.
        EXPECT_EQ(b.In(UART_LSR), c.lsr);
        // The bare machine's only device is this UART, at index 0.
        const std::optional<sim::DeviceState> state = b.Machine().Devices().at(0)->State();
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(std::get<sim::UartStatus>(state->status).lineCharacters, c.lineCharacters);
    }
}

// Loopback ties DTR to DSR, RTS to CTS, OUT1 to RI and OUT2 to DCD; RI sets its change bit only
// when it falls, as a trailing edge.
TEST(UartModel, LoopbackWiresModemOutputsToInputs) {
    static const struct {
        uint8_t from, to;
        uint8_t msr;       // first MSR read after the change
        uint8_t msrAgain;  // the deltas are gone
    } CASES[] = {
        {UART_MCR_LOOP, UART_MCR_LOOP | UART_MCR_DTR, UART_MSR_DSR | UART_MSR_DELTA_DSR, UART_MSR_DSR},
        {UART_MCR_LOOP, UART_MCR_LOOP | UART_MCR_RTS, UART_MSR_CTS | UART_MSR_DELTA_CTS, UART_MSR_CTS},
        {UART_MCR_LOOP, UART_MCR_LOOP | UART_MCR_OUT1, UART_MSR_RI,
         UART_MSR_RI},  // RI rising is no trailing edge
        {UART_MCR_LOOP | UART_MCR_OUT1, UART_MCR_LOOP, UART_MSR_TRAILING_RI, 0x00},
        {UART_MCR_LOOP, UART_MCR_LOOP | UART_MCR_OUT2, UART_MSR_DCD | UART_MSR_DELTA_DCD, UART_MSR_DCD},
        {0x0F, 0x1F, 0xF0 | UART_MSR_DELTA_CTS | UART_MSR_DELTA_DSR | UART_MSR_DELTA_DCD, 0xF0},
        {0x1F, 0x0F, 0x0F, 0x00},  // out of loopback: nothing drives the connector's inputs
        {0x00, 0x0F, 0x00, 0x00},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE("MCR " + std::to_string(c.from) + " -> " + std::to_string(c.to));
        UartBench b(UartOf("16550A"));
        b.Out(UART_IER, UART_IER_MSI);
        b.Out(UART_MCR, c.from);
        // Reading MSR after the first write clears the change bits it caused, so only the second
        // write's changes are seen.
        b.In(UART_MSR);
        b.Out(UART_MCR, c.to);
        // MSI is enabled, so any of the four change bits in MSR's low nibble must raise it.
        EXPECT_EQ(b.In(UART_IIR), (c.msr & 0x0F) ? UART_IIR_MSI : UART_IIR_NO_INT);
        EXPECT_EQ(b.In(UART_MSR), c.msr);
        EXPECT_EQ(b.In(UART_MSR), c.msrAgain);
        EXPECT_EQ(b.In(UART_IIR), UART_IIR_NO_INT);
    }
}

// Outside loopback MSR shows what is attached at the connector; loopback
// takes the inputs from the outputs instead, and each line that changes
// either way sets its change bit.
TEST(UartModel, ConnectorInputsOutsideLoopback) {
    sim::UartConfig uart = UartOf("16550A");
    uart.inputs = UART_MSR_CTS | UART_MSR_DSR | UART_MSR_DCD;
    UartBench b(uart);
    // The inputs are present from the start, so the first read shows no change bits.
    EXPECT_EQ(b.In(UART_MSR), UART_MSR_CTS | UART_MSR_DSR | UART_MSR_DCD);
    b.Out(UART_MCR, UART_MCR_LOOP | UART_MCR_RTS);  // only CTS stays driven
    EXPECT_EQ(b.In(UART_MSR), UART_MSR_CTS | UART_MSR_DELTA_DSR | UART_MSR_DELTA_DCD);
    // Leaving loopback brings DSR and DCD back from the connector and sets their change bits
    // again; CTS stays high across both switches and never sets its own.
    b.Out(UART_MCR, UART_MCR_RTS);
    EXPECT_EQ(b.In(UART_MSR),
              UART_MSR_CTS | UART_MSR_DSR | UART_MSR_DCD | UART_MSR_DELTA_DSR | UART_MSR_DELTA_DCD);
    EXPECT_EQ(b.In(UART_MSR), UART_MSR_CTS | UART_MSR_DSR | UART_MSR_DCD);
}

// The card's interrupt output reaches its line while an enabled interrupt
// is pending, OUT2 is on and its gate wired, and the UART is not in
// loopback; the request is seen at the interrupt controller (edge-triggered:
// it stays latched there, masked or not, until acknowledged).
TEST(UartModel, InterruptOutputThroughOut2) {
    static const struct {
        const char* what;
        uint8_t irq;
        bool out2Wired;
        uint8_t mcr, ier;
        uint16_t requests;  // bit n: IRQ n requested
    } CASES[] = {
        {"transmitter empty, OUT2 on", sim::IRQ_USUAL, true, UART_MCR_OUT2, UART_IER_THRI, 1 << 4},
        {"jumpered to IRQ 5", 5, true, UART_MCR_OUT2, UART_IER_THRI, 1 << 5},
        {"on the second controller", 11, true, UART_MCR_OUT2, UART_IER_THRI, 1 << 11},
        {"the bus's IRQ 2, the slave's input 1", 2, true, UART_MCR_OUT2, UART_IER_THRI, 1 << 9},
        {"OUT2 off", sim::IRQ_USUAL, true, UART_MCR_DTR | UART_MCR_RTS, UART_IER_THRI, 0},
        {"gate not wired", sim::IRQ_USUAL, false, UART_MCR_OUT2, UART_IER_THRI, 0},
        {"no line", sim::IRQ_NONE, true, UART_MCR_OUT2, UART_IER_THRI, 0},
        {"loopback", sim::IRQ_USUAL, true, UART_MCR_OUT2 | UART_MCR_LOOP, UART_IER_THRI, 0},
        {"nothing enabled", sim::IRQ_USUAL, true, UART_MCR_OUT2, 0, 0},
        {"nothing pending", sim::IRQ_USUAL, true, UART_MCR_OUT2, UART_IER_RDI, 0},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        sim::UartConfig uart = UartOf("16550A");
        uart.irq = c.irq;
        uart.out2Wired = c.out2Wired;
        UartBench b(uart);
        b.Out(UART_MCR, c.mcr);
        // IER goes last: enabling THRI with THR already empty is what raises the pending
        // interrupt.
        b.Out(UART_IER, c.ier);
        const sim::InterruptControllers& pic = b.Machine().Pic();
        // Requests from both controllers are packed into one word with the slave in the high byte;
        // the bus's IRQ 2 arrives on the slave's input 1 and shows as bit 9.
        EXPECT_EQ(pic.Slave().Irr() << 8 | pic.Master().Irr(), c.requests);
    }
}

TEST(UartModel, CharacterTimeoutAfterFourIdleCharacterTimes) {
    // Three characters looped back arrive at 1, 2 and 3 frame times.
    static const struct {
        const char* chip;
        uint8_t fcr;
        uint8_t ier;
        uint8_t iirWaiting;  // just before 4 idle character times
        uint8_t iirIdle;     // just after
    } CASES[] = {
        {"16550A", FCR_ON_14, UART_IER_RDI, 0xC1, 0xCC},
        {"16550A", FCR_ON_14, 0x00, 0xC1, 0xC1},
        {"16550A", UART_FCR_ENABLE | UART_FCR_TRIGGER_1, UART_IER_RDI, 0xC4,
         0xC4},                                         // trigger reached: received data
        {"16550A", FCR_OFF, UART_IER_RDI, 0x04, 0x04},  // no FIFO, no timeout
        {"16450", FCR_OFF, UART_IER_RDI, 0x04, 0x04},
    };
    const uint64_t F = FRAME_12_8N1_NS;
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.chip) + " FCR " + std::to_string(c.fcr) + " IER " + std::to_string(c.ier));
        UartBench b(UartOf(c.chip));
        b.Out(UART_FCR, c.fcr);
        b.SetLine(12, LCR_8N1);
        b.Out(UART_MCR, UART_MCR_LOOP);
        b.Out(UART_IER, c.ier);
        for (int i = 0; i < 3; ++i) b.Out(UART_THR, 0x30);
        const uint64_t start = b.Now();
        // The three characters are in by 3F, and four idle character times more put the timeout at
        // 7F.
        b.Wait(7 * F - MARGIN_NS);
        EXPECT_EQ(b.In(UART_IIR), c.iirWaiting);
        b.Wait(2 * MARGIN_NS);
        EXPECT_EQ(b.In(UART_IIR), c.iirIdle);
        // Only the case that reached the timeout goes on to test how reads restart and end it.
        if (c.iirIdle != 0xCC) continue;
        // A read restarts the four character times; an empty FIFO has no timeout.
        b.In(UART_RBR);
        const uint64_t read = b.Now();
        EXPECT_EQ(b.In(UART_IIR), 0xC1);
        // The timeout returns four character times after the read, while two characters still wait
        // in the FIFO.
        b.Wait(read + 4 * F - MARGIN_NS - b.Now());
        EXPECT_EQ(b.In(UART_IIR), 0xC1);
        b.Wait(2 * MARGIN_NS);
        EXPECT_EQ(b.In(UART_IIR), 0xCC);
        b.In(UART_RBR);
        b.In(UART_RBR);
        // Reading the last two empties the FIFO; 20 frames after the start no timeout is pending
        // and data ready is clear.
        b.Wait(start + 20 * F - b.Now());
        EXPECT_EQ(b.In(UART_IIR), 0xC1);
        EXPECT_EQ(b.In(UART_LSR) & UART_LSR_DATA_READY, 0);
    }
}

// The latch-unstable chip keeps a written divisor past 10 ms less 1 µs but reads zero at 10 ms
// plus 1 µs. With latchReadback set, that value reads back instead; a 16450 keeps 0x1200.
TEST(UartModel, UnstableLatchForgetsWhatWasWritten) {
    static const struct {
        const char* chip;
        std::optional<uint16_t> readback;
        uint64_t afterNs;
        uint16_t expected;
    } CASES[] = {
        {"latch-unstable", std::nullopt, 0, 0x1200},
        {"latch-unstable", std::nullopt, 10000000 - 1000, 0x1200},
        {"latch-unstable", std::nullopt, 10000000 + 1000, 0x0000},
        {"latch-unstable", 0xABCD, 2 * sim::TICK_PERIOD_NS, 0xABCD},
        {"16450", std::nullopt, 2 * sim::TICK_PERIOD_NS, 0x1200},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.chip) + " after " + std::to_string(c.afterNs) + " ns");
        sim::UartConfig uart = UartOf(c.chip);
        uart.latchReadback = c.readback;
        UartBench b(uart);
        b.SetLine(0x1200, LCR_8N1);
        b.Wait(c.afterNs);
        // ReadLatch reads DLM before DLL and restores the LCR it found.
        EXPECT_EQ(b.ReadLatch(), c.expected);
    }
}

TEST(UartModel, UnstableRegisterSetPlaysItsScriptAfterEachLatchWrite) {
    sim::UartConfig uart = UartOf("latch-unstable");
    uart.rbrScript = {0x00, 0x00, 0x70, 0x82, 0x93};
    UartBench b(uart);
    // These reads come before any latch write and do not use up the script: the first round still
    // starts at its first entry.
    for (int i = 0; i < 128; ++i) b.In(UART_RBR);  // reads before the latch is written
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Each latch write starts the script over, so both rounds see the same seven samples: the
        // five entries in order, then the last one repeated.
        b.SetLine(0x1232, LCR_8N1);
        std::vector<uint8_t> samples;
        for (int i = 0; i < 7; ++i) {
            b.Wait(2 * sim::TICK_PERIOD_NS);
            samples.push_back(b.In(UART_RBR));
        }
        EXPECT_EQ(samples, (std::vector<uint8_t>{0x00, 0x00, 0x70, 0x82, 0x93, 0x93, 0x93}));
    }
}

TEST(UartModel, ReportAndSummaryShowWhatChanged) {
    sim::UartConfig uart = UartOf("16550A");
    // The starting summary comes from this configuration: 1843200 / (16 x 48) = 2400 bit/s.
    uart.divisor = 48;
    UartBench b(uart);
    const sim::IoDevice& device = *b.Machine().Devices().at(0);
    EXPECT_EQ(sim::DeviceSummary(*device.State()),
              "UART 03F8 16550A: 2400 bit/s 8N1, DTR off, RTS off, FIFO off");

    b.SetLine(12, 0x1A);
    b.Out(UART_MCR, UART_MCR_DTR);
    b.Out(UART_FCR, FCR_ON_14);
    b.Out(UART_SCR, 0x55);
    b.Out(UART_IER, UART_IER_THRI);
    b.Out(UART_THR, 0x41);
    b.Out(UART_THR, 0x42);
    // Half a frame in, 0x41 is shifting and 0x42 waits in the FIFO, so LSR reads 0x00. IIR reads
    // 0xC1 because the THR writes cleared the THR-empty indication.
    b.Wait(FRAME_12_8N1_NS / 2);  // 7E1 is 10 bits as well

    const std::string first = sim::DeviceReport(*device.State()).dump();
    const std::string second = sim::DeviceReport(*device.State()).dump();
    EXPECT_EQ(first, second) << "a report changes nothing";
    const nlohmann::json j = nlohmann::json::parse(first);
    EXPECT_EQ(j["base"], "0x03F8");
    EXPECT_EQ(j["divisor"], "0x000C");
    EXPECT_EQ(j["lcr"], "0x1A");
    EXPECT_EQ(j["mcr"], "0x01");
    EXPECT_EQ(j["ier"], "0x02");
    EXPECT_EQ(j["scr"], "0x55");
    EXPECT_EQ(j["fifo"]["enabled"], true);
    EXPECT_EQ(j["fifo"]["trigger"], 14);
    EXPECT_EQ(j["iir"], "0xC1");
    EXPECT_EQ(j["lsr"], "0x00");
    EXPECT_EQ(j["msr"], "0x00");
    EXPECT_EQ(j["rxCount"], 0);
    EXPECT_EQ(j["txCount"], 2);

    // The machine-file fields read back as the same UART.
    nlohmann::json file = j;
    // These fields are run-time status, not machine-file settings; the rest must parse into a UART
    // with the same divisor, line, modem, scratch and FIFO settings.
    for (const char* extra : {"iir", "lsr", "msr", "rxCount", "txCount", "lineCharacters"}) file.erase(extra);
    sim::MachineConfig config = BareMachine();
    std::string error;
    ASSERT_TRUE(sim::ParseMachineConfig(nlohmann::json{{"uarts", nlohmann::json::array({file})}}.dump(),
                                        config, error))
        << error;
    ASSERT_EQ(config.uarts.size(), 1u);
    EXPECT_EQ(config.uarts[0].divisor, 12);
    EXPECT_EQ(config.uarts[0].lcr, 0x1A);
    EXPECT_EQ(config.uarts[0].mcr, UART_MCR_DTR);
    EXPECT_EQ(config.uarts[0].scr, 0x55);
    EXPECT_TRUE(config.uarts[0].fifo.enabled);
    EXPECT_EQ(config.uarts[0].fifo.trigger, 14);

    // Two more frames finish both characters. The summary then gives each setting that differs
    // from the start with its earlier value, and RTS, unchanged, without one.
    b.Wait(2 * FRAME_12_8N1_NS);
    EXPECT_EQ(
        sim::DeviceSummary(*device.State()),
        "UART 03F8 16550A: 9600 bit/s (was 2400) 7E1 (was 8N1), DTR on (was off), RTS off, "
        "IER 0x02 (was 0x00), FIFO on trigger 14 (was off), scratch 0x55 (was 0x00), 2 characters sent");
}

TEST(UartModel, DefaultMachineHasItsThreeUarts) {
    sim::Machine machine(sim::DefaultMachine());
    ASSERT_EQ(machine.Devices().size(), 3u);
    // COM1 at 0x3F8 shows no interrupt pending and its FIFO bits clear.
    EXPECT_EQ(machine.BusRead8(0x3F8 + UART_IIR), 0x01);
    EXPECT_EQ(machine.BusRead8(0x2F8 + UART_IIR), 0xC1);  // FIFOs on at trigger 14
    // 0xC7 would turn FIFOs on, but this UART ignores FCR, so IIR stays 0x01.
    machine.BusWrite8(0x3E8 + UART_FCR, 0xC7);
    EXPECT_EQ(machine.BusRead8(0x3E8 + UART_IIR), 0x01);  // a 16450
    EXPECT_EQ(machine.BusRead8(0x2E8 + UART_IIR), 0xFF);  // nothing at COM4
}

}  // namespace
