// The bus type from the BIOS configuration, and the DOS-box check.
#include <gtest/gtest.h>

#include <algorithm>

#include "pc/flags.h"
#include "tests/frame_fixture.h"
#include "tests/trace_queries.h"

namespace {

using namespace frametest;

// Unlike BIOSPORT_FRAME in the other tests, this program sets detectsHost, so the frame runs the
// DOS-box check before RecordAndTerminate records what it found; without it the Windows query
// would never appear in the trace.
const Program HOST_CHECKING = {
    .name = BIOSPORT_NAME, .help = BIOSPORT_HELP, .detectsHost = true, .mainRoutine = RecordAndTerminate};

// In these cases Micro Channel is found only when the configuration table exists, the clock runs,
// the feature byte is 0x02 and the model is 0xFC, 0xF8 or 0xFA; changing any one of these gives
// ISA.
TEST(MachineDetection, BusTypeFromModelClockAndFeatureByte) {
    static const struct {
        bool configTable;
        uint8_t model;
        bool clockRunning;
        uint8_t featureByte1;
        uint8_t busType;
        bool clockAsked;
    } CASES[] = {
        {true, 0xFC, true, 0x02, BUS_MICRO_CHANNEL, true},
        {true, 0xF8, true, 0x02, BUS_MICRO_CHANNEL, true},  // PS/2 model 80
        {true, 0xFC, true, 0x70, BUS_ISA, true},            // bit 1 clear
        {true, 0xFC, true, 0xFD, BUS_ISA, true},
        {true, 0xFC, false, 0x02, BUS_ISA, true},  // a stopped clock
        {false, 0xFC, true, 0x02, BUS_ISA, true},  // no configuration call: no feature byte
        // Machines without a real-time clock: the clock is not asked.
        {true, 0xF9, true, 0x02, BUS_ISA, false},
        {true, 0xFB, true, 0x02, BUS_ISA, false},
        {true, 0xFD, true, 0x02, BUS_ISA, false},
        {true, 0xFE, true, 0x02, BUS_ISA, false},
        {true, 0xFF, true, 0x02, BUS_ISA, false},
        {false, 0xFF, true, 0x02, BUS_ISA, false},  // the ROM model byte decides
        {true, 0xFA, true, 0x02, BUS_MICRO_CHANNEL, true},
    };
    // SCOPED_TRACE puts the case's four inputs in each failure message, because the table rows
    // have no names.
    for (const auto& c : CASES) {
        SCOPED_TRACE(testing::Message() << "model " << std::hex << int(c.model) << " table " << c.configTable
                                        << " clock " << c.clockRunning << " feature " << int(c.featureByte1));
        sim::MachineConfig config = BareMachine();
        config.configTable = c.configTable;
        config.modelByte = c.model;
        config.rtcRunning = c.clockRunning;
        config.featureByte1 = c.featureByte1;
        FrameRun run = RunFrame(BIOSPORT_FRAME, config, " /1", true);
        ASSERT_TRUE(run.seen.reached);
        EXPECT_EQ(run.seen.busType, c.busType);
        // The clock read depends on the model alone: the stopped-clock case still asks it, while
        // 0xF9, 0xFB, 0xFD, 0xFE and 0xFF never do, whatever the feature byte says.
        EXPECT_EQ(Has(run.Trace(), "BiosReadClockTime"), c.clockAsked);
        // The ROM model byte is read exactly when there is no configuration table, so with
        // configTable false the model comes from the ROM.
        EXPECT_EQ(Has(run.Trace(), "ReadRomModelByte"), !c.configTable);
        // The bus chooses the port table that the main routine works on.
        ExpectTable(run.seen, c.busType == BUS_ISA ? ISA_STANDARD : MCA_STANDARD);
    }
}

// In these cases DOS 10 and above counts as a DOS box without asking Windows, even when AL is
// 0x80. Below 10, the enhanced-mode check decides: AL 0x00 or 0x80 means no box, and 0x01, 0x03,
// 0x04 or 0xFF means a box.
TEST(MachineDetection, DosBoxOfOs2OrWindows) {
    static const struct {
        uint8_t dosVersion;
        uint8_t windows;  // AL of the enhanced-mode installation check
        bool dosBox;
        bool windowsAsked;
    } CASES[] = {
        {6, 0x00, false, true},  {6, 0x80, false, true},  {6, 0x03, true, true},   {6, 0x04, true, true},
        {6, 0x01, true, true},   {6, 0xFF, true, true},   {5, 0x00, false, true},  {9, 0x00, false, true},
        {10, 0x00, true, false}, {20, 0x00, true, false}, {30, 0x80, true, false},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(testing::Message()
                     << "DOS " << int(c.dosVersion) << " AL " << std::hex << int(c.windows));
        sim::MachineConfig config = BareMachine();
        config.dosVersion = c.dosVersion;
        config.windows = c.windows;
        FrameRun run = RunFrame(HOST_CHECKING, config, " /1", true);
        ASSERT_TRUE(run.seen.reached);
        // The flag is compared with FLAG_SET or FLAG_CLEAR rather than a bool, so an unwritten or
        // stray value also fails.
        EXPECT_EQ(run.seen.dosBox, c.dosBox ? FLAG_SET : FLAG_CLEAR);
        EXPECT_EQ(Has(run.Trace(), "Multiplex 1600"), c.windowsAsked);
    }
}

// Windows answers 0x03 here, which HOST_CHECKING would report as a DOS box. With BIOSPORT_FRAME,
// though, the flag must still be clear once the frame hands over.
TEST(MachineDetection, DosBoxFlagStaysClearUntilTheMainRoutineChecks) {
    sim::MachineConfig config = BareMachine();
    config.windows = 0x03;
    FrameRun run = RunFrame(BIOSPORT_FRAME, config, " /1", true);
    EXPECT_EQ(run.seen.dosBox, FLAG_CLEAR);
    // The entry code's own version query is the only one.
    EXPECT_TRUE(InOrder(run.Trace(), {Next("DosVersion 06"), Not("DosVersion")}));
    // No Windows query either, so nothing in the frame has looked for a host yet.
    EXPECT_FALSE(Has(run.Trace(), "Multiplex 1600"));
}

}  // namespace
