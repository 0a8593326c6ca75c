/*
 * Runs BIOSXCHG on a bare machine whose BIOS COM slots start as 3F8h, 2F8h, 3E8h, 0. It checks the
 * four slots, the exit code and the closing message for each command tail. Success swaps the two
 * named slots, and an address counts as the port whose entry it matches. A missing, out-of-range
 * or unmatched second port leaves the slots as they were and writes no BIOS word.
 */
#include <gtest/gtest.h>

#include "tests/sim_fixture.h"
#include "tests/trace_queries.h"
#include "utilities/programs.h"

namespace {

const std::string PORT_NUMBER_MESSAGE =
    "    You must specify a DOS port of 1-4. See the User Guide for details.\r\n";
const std::string SUCCESS_MESSAGE = "    The port assignments were successfully swapped for DOS use!\r\n";

TEST(Biosxchg, ExchangesTwoSlotsOrRefusesAMissingPort) {
    static const struct {
        const char* tail;
        uint16_t after[4];
        bool success;
    } CASES[] = {
        {" /1 /3", {0x3E8, 0x2F8, 0x3F8, 0x000}, true},
        {" /3 /1", {0x3E8, 0x2F8, 0x3F8, 0x000}, true},
        {" /2 /2", {0x3F8, 0x2F8, 0x3E8, 0x000}, true},
        {" /1 /4", {0x000, 0x2F8, 0x3E8, 0x3F8}, true},
        {" /1 /A2F8", {0x2F8, 0x3F8, 0x3E8, 0x000}, true},  // the address acts as /2
        {" /1", {0x3F8, 0x2F8, 0x3E8, 0x000}, false},
        {" /0 /1", {0x3F8, 0x2F8, 0x3E8, 0x000}, false},
        {" /5 /1", {0x3F8, 0x2F8, 0x3E8, 0x000}, false},
        {" /1 /A2A0", {0x3F8, 0x2F8, 0x3E8, 0x000}, false},  // no entry: no second port
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.tail);
        sim::MachineConfig config = BareMachine();
        uint16_t before[4] = {0x3F8, 0x2F8, 0x3E8, 0x000};
        std::copy(before, before + 4, config.biosCom);
        SimRun run = RunProgramOn(BIOSXCHG_PROGRAM, config, c.tail, true);
        ASSERT_TRUE(run.result.exited);
        EXPECT_EQ(run.result.exitCode, 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(run.machine->BiosWord(uint16_t(2 * i)), c.after[i]) << "slot " << i + 1;
        const std::string& message = c.success ? SUCCESS_MESSAGE : PORT_NUMBER_MESSAGE;
        const std::string& out = run.Output();
        // Guards the substr below, which would throw if the output were shorter than the message.
        ASSERT_GE(out.size(), Paused(message).size());
        EXPECT_EQ(out.substr(out.size() - Paused(message).size()), Paused(message));
        // Only refusals are checked for writes; a success may write the slots in any number of
        // steps.
        if (!c.success) {
            EXPECT_FALSE(Has(run.machine->TraceEvents(), "WRBIOS"));
        }
    }
}

}  // namespace
