// The two 8259A interrupt controllers and the 8254's channel 0 as the
// program sees them through their ports, and as the machine raises and
// takes requests.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "sim/pic.h"
#include "sim/pit.h"
#include "tests/sim_fixture.h"

namespace {

using sim::InterruptControllers;

// A pair as the BIOS leaves it, with every line unmasked.
InterruptControllers Unmasked() {
    InterruptControllers pic;
    pic.Write8(sim::PIC_MASTER_DATA, 0x00);
    pic.Write8(sim::PIC_SLAVE_DATA, 0x00);
    return pic;
}

TEST(InterruptControllers, PriorityMaskAndEndOfInterrupt) {
    InterruptControllers pic = Unmasked();
    pic.Pulse(4);
    pic.Pulse(1);
    ASSERT_TRUE(pic.Requesting());
    EXPECT_EQ(pic.Acknowledge(), 0x09) << "IRQ 1 before IRQ 4";
    EXPECT_FALSE(pic.Requesting()) << "IRQ 4 waits while IRQ 1 is in service";
    pic.Pulse(0);
    EXPECT_EQ(pic.Acknowledge(), 0x08) << "IRQ 0 interrupts IRQ 1's handler";
    pic.Write8(sim::PIC_MASTER_COMMAND, sim::PIC_EOI);  // ends IRQ 0, the highest in service
    EXPECT_FALSE(pic.Requesting());
    pic.Write8(sim::PIC_MASTER_COMMAND, sim::PIC_OCW2_EOI | sim::PIC_OCW2_SPECIFIC | 1);
    EXPECT_EQ(pic.Acknowledge(), 0x0C);
    pic.Write8(sim::PIC_MASTER_COMMAND, sim::PIC_EOI);
    // A masked line keeps its request until it is unmasked.
    pic.Write8(sim::PIC_MASTER_DATA, 0x08);
    pic.Pulse(3);
    EXPECT_FALSE(pic.Requesting());
    pic.Write8(sim::PIC_MASTER_DATA, 0x00);
    EXPECT_EQ(pic.Acknowledge(), 0x0B);
}

TEST(InterruptControllers, EdgesLevelsAndTheRegistersOcw3Reads) {
    InterruptControllers pic = Unmasked();
    pic.Pulse(5);
    pic.Pulse(5);  // a second edge before the acknowledge is the same request
    pic.Write8(sim::PIC_MASTER_COMMAND, sim::PIC_OCW3 | sim::PIC_OCW3_READ);
    EXPECT_EQ(pic.Read8(sim::PIC_MASTER_COMMAND), 0x20) << "IRR";
    EXPECT_EQ(pic.Acknowledge(), 0x0D);
    EXPECT_FALSE(pic.Requesting());
    pic.Write8(sim::PIC_MASTER_COMMAND, sim::PIC_OCW3 | sim::PIC_OCW3_READ | sim::PIC_OCW3_READ_ISR);
    EXPECT_EQ(pic.Read8(sim::PIC_MASTER_COMMAND), 0x20) << "ISR";
    pic.Write8(sim::PIC_MASTER_COMMAND, sim::PIC_EOI);
    EXPECT_EQ(pic.Read8(sim::PIC_MASTER_COMMAND), 0x00);
    EXPECT_EQ(pic.Read8(sim::PIC_MASTER_DATA), 0x00) << "IMR";
    // Level-triggered (Micro Channel): the request follows the line, and a
    // line still high asks again after the end of interrupt.
    pic.Write8(sim::PIC_MASTER_COMMAND, sim::PIC_ICW1 | sim::PIC_ICW1_LEVEL | sim::PIC_ICW1_ICW4);
    pic.Write8(sim::PIC_MASTER_DATA, 0x08);  // ICW2: vectors 08h-0Fh
    pic.Write8(sim::PIC_MASTER_DATA, 0x04);  // ICW3: the slave on IRQ 2
    pic.Write8(sim::PIC_MASTER_DATA, 0x01);  // ICW4: 8086 mode
    pic.SetLine(3, true);
    EXPECT_EQ(pic.Acknowledge(), 0x0B);
    pic.Write8(sim::PIC_MASTER_COMMAND, sim::PIC_EOI);
    EXPECT_TRUE(pic.Requesting());
    pic.SetLine(3, false);
    EXPECT_FALSE(pic.Requesting());
}

TEST(InterruptControllers, TheSlaveAsksThroughIrq2AndInitialisationMovesItsVectors) {
    InterruptControllers pic = Unmasked();
    pic.Pulse(12);
    EXPECT_EQ(pic.Acknowledge(), 0x74);
    EXPECT_EQ(pic.Master().Isr(), 0x04);
    EXPECT_EQ(pic.Slave().Isr(), 0x10);
    pic.Write8(sim::PIC_SLAVE_COMMAND, sim::PIC_EOI);
    pic.Write8(sim::PIC_MASTER_COMMAND, sim::PIC_EOI);
    // The slave re-initialised to vectors 78h-7Fh: masks cleared, nothing
    // in service.
    pic.Write8(sim::PIC_SLAVE_COMMAND, sim::PIC_ICW1 | sim::PIC_ICW1_ICW4);
    pic.Write8(sim::PIC_SLAVE_DATA, 0x78);
    pic.Write8(sim::PIC_SLAVE_DATA, 0x02);
    pic.Write8(sim::PIC_SLAVE_DATA, 0x01);
    pic.Pulse(15);
    EXPECT_EQ(pic.Acknowledge(), 0x7F);
    EXPECT_EQ(pic.IrqOfVector(0x7F), 15);
    EXPECT_EQ(pic.IrqOfVector(0x09), 1);
    EXPECT_EQ(pic.IrqOfVector(0x21), -1);
}

// The BIOS's masks at start: IRQ 0, 1, 2 and the slave's 12-14 unmasked.
TEST(InterruptControllers, TheMachineStartsWithTheBiosMasks) {
    sim::Machine m(BareMachine());
    EXPECT_EQ(m.BusRead8(sim::PIC_MASTER_DATA), 0xB8);
    EXPECT_EQ(m.BusRead8(sim::PIC_SLAVE_DATA), 0x8F);
}

// Ticks that come while interrupts are off, or while the timer's line is
// masked, are one request: one tick is counted when it is taken.
TEST(InterruptControllers, TicksWaitingAtTheControllerAreOneRequest) {
    sim::Machine m(BareMachine());
    const uint32_t start = m.TickCount();
    m.SetInterrupts(false);
    m.Advance(3 * sim::TICK_PERIOD_NS);
    m.EndOfInstruction();
    EXPECT_EQ(m.TickCount(), start);
    m.SetInterrupts(true);
    m.EndOfInstruction();
    EXPECT_EQ(m.TickCount(), start + 1);
    m.BusWrite8(sim::PIC_MASTER_DATA, 0xB9);  // IRQ 0 masked
    m.Advance(2 * sim::TICK_PERIOD_NS);
    m.EndOfInstruction();
    EXPECT_EQ(m.TickCount(), start + 1);
    m.BusWrite8(sim::PIC_MASTER_DATA, 0xB8);
    m.EndOfInstruction();
    EXPECT_EQ(m.TickCount(), start + 2);
}

// Channel 0 reprogrammed to a quarter of the count ticks four times as
// often; its count can be latched and read low byte first.
TEST(InterruptControllers, TheTimersReloadValueSetsTheTickPeriod) {
    sim::Machine m(BareMachine());
    const uint32_t start = m.TickCount();
    m.BusWrite8(sim::PIT_CONTROL, 0x36);  // channel 0, low then high byte, mode 3
    m.BusWrite8(sim::PIT_CHANNEL0, 0x00);
    m.BusWrite8(sim::PIT_CHANNEL0, 0x40);  // 4000h
    m.Advance(sim::TICK_PERIOD_NS);
    m.EndOfInstruction();
    EXPECT_EQ(m.TickCount(), start + 1) << "taken as one, interrupts being taken only now";
    for (int i = 0; i < 4; ++i) {
        m.Advance(sim::TICK_PERIOD_NS / 4 + 1);
        m.EndOfInstruction();
    }
    EXPECT_EQ(m.TickCount(), start + 5);
    m.BusWrite8(sim::PIT_CONTROL, 0x00);  // latch channel 0
    const uint8_t low = m.BusRead8(sim::PIT_CHANNEL0);
    const uint8_t high = m.BusRead8(sim::PIT_CHANNEL0);
    EXPECT_LE(high << 8 | low, 0x4000);
}

}  // namespace
