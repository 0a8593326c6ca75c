// The BIOS tick count at midnight, and the tick wait that misses its target
// because of it.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "tests/sim_fixture.h"
#include "uart/pacing.h"

namespace {

TEST(TimerMidnight, CountStartsAgainAtZeroAndSetsTheFlag) {
    sim::MachineConfig config = BareMachine();
    config.tickCount = 0x1800AE;
    sim::Machine m(config);
    const auto tick = [](sim::Machine& machine) {
        machine.Advance(sim::TICK_PERIOD_NS);
        machine.TakeInterrupts();
    };
    tick(m);
    EXPECT_EQ(m.TickCount(), 0x1800AFu);
    EXPECT_EQ(m.BiosWord(0x70) & 0xFF, 0);
    tick(m);
    EXPECT_EQ(m.TickCount(), 0u);
    EXPECT_EQ(m.BiosWord(0x6C), 0);
    EXPECT_EQ(m.BiosWord(0x6E), 0);
    EXPECT_EQ(m.BiosWord(0x70) & 0xFF, 1);
    // Below the day's end the low word wraps into the high word as usual.
    config.tickCount = 0x0003FFFF;
    sim::Machine n(config);
    tick(n);
    EXPECT_EQ(n.TickCount(), 0x00040000u);
}

// The BIOS data area is 256 bytes: every word up to 0040:00FE is its own.
TEST(TimerMidnight, BiosDataAreaHoldsEveryWordToItsEnd) {
    sim::Machine m(BareMachine());
    for (uint16_t off = 0x80; off < 0xFF; off += 2) m.SetBiosWord(off, static_cast<uint16_t>(0xA500 | off));
    for (uint16_t off = 0x80; off < 0xFF; off += 2) EXPECT_EQ(m.BiosWord(off), 0xA500 | off) << off;
    EXPECT_EQ(m.BiosWord(0x6C), 0x1000) << "the tick count is untouched";
}

// A two-tick wait started one or two ticks before midnight skips its target
// (B0h or B1h) and lasts until the count comes round to it again; started
// earlier it ends after two ticks (and one read: the read during which the
// tick falls due still sees the count before it).
TEST(TimerMidnight, TwoTickWaitAcrossMidnightLastsUntilTheTargetComesAgain) {
    static const struct {
        uint32_t start;
        uint64_t ticksAtLeast;
        uint64_t ticksAtMost;
        uint32_t countAfter;
    } CASES[] = {
        {0x1800AF, 178, 179, 0xB1},
        {0x1800AE, 178, 179, 0xB0},
        {0x1800AD, 1, 2, 0x1800AF},
        {0x0000FFFF, 1, 2, 0x00010001},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.start);
        sim::MachineConfig config = BareMachine();
        config.tickCount = c.start;
        sim::Machine m(config);
        sim::MachineScope scope(m);
        WaitTicks(2);
        EXPECT_GE(m.NowNs(), c.ticksAtLeast * sim::TICK_PERIOD_NS);
        EXPECT_LE(m.NowNs(), c.ticksAtMost * sim::TICK_PERIOD_NS + sim::MEMORY_ACCESS_NS);
        EXPECT_EQ(m.TickCount(), c.countAfter);
    }
}

}  // namespace
