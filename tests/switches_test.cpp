// The switch parser on the command tail and in the port variables, and the
// three switches that BAUDSET, DTR and FRAMESET add to it.
#include <gtest/gtest.h>

#include "pc/flags.h"
#include "tests/frame_fixture.h"

namespace {

using namespace frametest;

constexpr uint8_t ALL = ALL_PORTS;

enum Conflict { NO_CONFLICT, ALL_AFTER_ADDRESS, ADDRESS_AFTER_ALL };

std::string ConflictText(Conflict kind) {
    switch (kind) {
        case ALL_AFTER_ADDRESS:
            return CONFLICT_ALL_AFTER_ADDRESS_TEXT;
        case ADDRESS_AFTER_ALL:
            return CONFLICT_ADDRESS_AFTER_ALL_TEXT;
        default:
            return "";
    }
}

struct TailCase {
    const char* tail;
    Ending ending;
    uint8_t selectedPort;  // as the main routine sees it, after the all-ports default
    uint8_t secondPort;
    uint16_t address;
    uint16_t matchedAddress;
    uint16_t port1Base;
    Conflict conflict;
};

void CheckTailCase(const Program& program, const TailCase& c) {
    SCOPED_TRACE(std::string("tail \"") + c.tail + "\"");
    FrameRun run = RunFrame(program, BareMachine(), c.tail);
    EXPECT_EQ(run.Output(), ExpectedOutput(program, c.ending, ConflictText(c.conflict)));
    EXPECT_EQ(run.seen.reached, c.ending == Ending::MAIN_ROUTINE);
    if (!run.seen.reached) return;
    EXPECT_EQ(run.seen.command.selectedPort, c.selectedPort);
    EXPECT_EQ(run.seen.command.secondPort, c.secondPort);
    EXPECT_EQ(run.seen.command.address, c.address);
    EXPECT_EQ(run.seen.command.matchedAddress, c.matchedAddress);
    Table expected = ISA_STANDARD;
    expected.base[0] = c.port1Base;
    ExpectTable(run.seen, expected);
}

TEST(SwitchParser, PortNumbersHelpAndErrorsOnTheCommandLine) {
    constexpr Ending RUNS = Ending::MAIN_ROUTINE;
    constexpr Ending ERROR = Ending::COMMAND_LINE_ERROR;
    constexpr Ending HELP = Ending::HELP;
    static const TailCase CASES[] = {
        {" /1", RUNS, 1, 0, 0, 0, 0x3F8, NO_CONFLICT},
        {" /1 /2", RUNS, 1, 2, 0, 0, 0x3F8, NO_CONFLICT},
        {" /8/7", RUNS, 8, 7, 0, 0, 0x3F8, NO_CONFLICT},  // no blank needed between switches
        {" /1 /2 /3", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},
        {" /0", RUNS, ALL, 0, 0, 0, 0x3F8, NO_CONFLICT},
        {" /3 /0", RUNS, ALL, 0, 0, 0, 0x3F8, NO_CONFLICT},  // the 3 is lost
        {" /0 /3", RUNS, ALL, 3, 0, 0, 0x3F8, NO_CONFLICT},
        {" /3 /4 /0", RUNS, ALL, 4, 0, 0, 0x3F8, NO_CONFLICT},  // the second port stays
        {" /1 /", RUNS, 1, 0, 0, 0, 0x3F8, NO_CONFLICT},        // a trailing '/' is ignored
        {" //1", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},
        {" /9", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},
        {" /Z", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},
        {" /9 /?", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},  // the scan ends at the /9
        {" /? /9", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},  // an error outweighs help
        {" /?", HELP, 0, 0, 0, 0, 0, NO_CONFLICT},
        {"", HELP, 0, 0, 0, 0, 0, NO_CONFLICT},
        {" ", HELP, 0, 0, 0, 0, 0, NO_CONFLICT},
        {"1", HELP, 0, 0, 0, 0, 0, NO_CONFLICT},
        {" 1", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},  // no slash at all
        {"  1 2 ", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},
        {" /Z /A2E0 /0", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},  // nothing after /Z is parsed
    };
    for (const TailCase& c : CASES) CheckTailCase(BIOSPORT_FRAME, c);
}

TEST(SwitchParser, AddressSwitchOnTheCommandLine) {
    constexpr Ending RUNS = Ending::MAIN_ROUTINE;
    constexpr Ending ERROR = Ending::COMMAND_LINE_ERROR;
    static const TailCase CASES[] = {
        // A standard address acts as that port's number.
        {" /a2f8", RUNS, 2, 0, 0, 0x2F8, 0x3F8, NO_CONFLICT},
        {" /A2F8", RUNS, 2, 0, 0, 0x2F8, 0x3F8, NO_CONFLICT},
        {" /A 2F8", RUNS, 2, 0, 0, 0x2F8, 0x3F8, NO_CONFLICT},
        {" /A2F8X", RUNS, 2, 0, 0, 0x2F8, 0x3F8, NO_CONFLICT},
        {" /A02E8", RUNS, 4, 0, 0, 0x2E8, 0x3F8, NO_CONFLICT},
        {" /A3F8 /A2F8", RUNS, 1, 2, 0, 0x2F8, 0x3F8, NO_CONFLICT},
        {" /A3F8 /A2F8 /A3E8", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},
        // Any other address becomes port 1's and names no port.
        {" /A2E0", RUNS, 0, 0, 0x2E0, 0, 0x2E0, NO_CONFLICT},
        {" /AFFFF", RUNS, 0, 0, 0xFFFF, 0, 0xFFFF, NO_CONFLICT},
        // An address of 0 is an address too: port 1's for the run, and
        // neither all ports nor port 1's standard address.
        {" /A0", RUNS, 0, 0, 0, 0, 0x000, NO_CONFLICT},
        {" /A0000", RUNS, 0, 0, 0, 0, 0x000, NO_CONFLICT},
        {" /A0 /3", RUNS, 3, 0, 0, 0, 0x000, NO_CONFLICT},
        {" /A0 /0", RUNS, 0, 0, 0, 0, 0x000, ALL_AFTER_ADDRESS},
        {" /0 /A0", RUNS, ALL, 0, 0, 0, 0x3F8, ADDRESS_AFTER_ALL},
        {" /A2E0 /A2F8", RUNS, 2, 0, 0, 0x2F8, 0x2E0, NO_CONFLICT},
        // Malformed addresses.
        {" /A  2F8", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},
        {" /A12345", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},
        {" /A", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},
        {" /AG", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},
        {" /AT", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},           // /AT is no address switch
        {" /AT /0 /A2E0", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},  // declined: the scan ends there
        // "/0" and "/Aaaa" exclude each other; the later one is ignored.
        {" /0 /A2F8", RUNS, ALL, 0, 0, 0, 0x3F8, ADDRESS_AFTER_ALL},
        {" /0 /A2E0", RUNS, ALL, 0, 0, 0, 0x3F8, ADDRESS_AFTER_ALL},
        {" /A2E0 /0", RUNS, 0, 0, 0x2E0, 0, 0x2E0, ALL_AFTER_ADDRESS},
        {" /A2F8 /0", RUNS, ALL, 0, 0, 0x2F8, 0x3F8, NO_CONFLICT},  // the found address acted as /2
    };
    for (const TailCase& c : CASES) CheckTailCase(BIOSPORT_FRAME, c);
}

TEST(SwitchParser, BothConflictsOfOneRunAreWrittenInOrder) {
    static const struct {
        const char* tail;
        std::string conflicts;
        uint8_t selectedPort;
        uint8_t secondPort;
        uint16_t port1;  // an ignored address changes no entry
    } CASES[] = {
        {" /A2E0 /0 /A2F8", CONFLICT_ALL_AFTER_ADDRESS_TEXT, 2, 0, 0x2E0},
        {" /0 /A2E0 /A2F8 /1", CONFLICT_ADDRESS_AFTER_ALL_TEXT + CONFLICT_ADDRESS_AFTER_ALL_TEXT, ALL, 1,
         0x3F8},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.tail);
        FrameRun run = RunFrame(BIOSPORT_FRAME, BareMachine(), c.tail);
        EXPECT_EQ(run.Output(), ExpectedOutput(BIOSPORT_FRAME, Ending::MAIN_ROUTINE, c.conflicts));
        EXPECT_EQ(run.seen.command.selectedPort, c.selectedPort);
        EXPECT_EQ(run.seen.command.secondPort, c.secondPort);
        Table expected = ISA_STANDARD;
        expected.base[0] = c.port1;
        ExpectTable(run.seen, expected);
    }
}

TEST(SwitchParser, UartInitScanNeedsNoSlashAndGoesOnAfterAnError) {
    constexpr Ending RUNS = Ending::MAIN_ROUTINE;
    constexpr Ending ERROR = Ending::COMMAND_LINE_ERROR;
    static const TailCase CASES[] = {
        {" 1", RUNS, ALL, 0, 0, 0, 0x3F8, NO_CONFLICT},  // no port named: all ports
        {" A2E0 1", RUNS, ALL, 0, 0, 0, 0x3F8, NO_CONFLICT},
        {" /1", RUNS, 1, 0, 0, 0, 0x3F8, NO_CONFLICT},
        {"", Ending::HELP, 0, 0, 0, 0, 0, NO_CONFLICT},
        // The switches after the declined letter are still parsed: the
        // conflict of the /0 with the address is written.
        {" /Z /A2E0 /0", ERROR, 0, 0, 0, 0, 0, ALL_AFTER_ADDRESS},
        {" /1 /2 /3 /0 /A2E0", ERROR, 0, 0, 0, 0, 0, ADDRESS_AFTER_ALL},
        // The second '/' was the declined letter, so "A2E0" is plain text.
        {" //A2E0 /0", ERROR, 0, 0, 0, 0, 0, NO_CONFLICT},
    };
    for (const TailCase& c : CASES) CheckTailCase(UARTINIT_FRAME, c);
}

TEST(SwitchParser, AddressSwitchSearchesAndChangesTheMicroChannelTable) {
    static const struct {
        const char* tail;
        uint8_t selectedPort;
        uint16_t matchedAddress;
        uint16_t address;
        uint16_t port1;
    } CASES[] = {
        {" /A3228", 4, 0x3228, 0, 0x3F8},
        {" /A2E8", 0, 0, 0x2E8, 0x2E8},  // a standard ISA address, but not on this bus
    };
    sim::MachineConfig config = BareMachine();
    config.featureByte1 = 0x02;
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.tail);
        FrameRun run = RunFrame(BIOSPORT_FRAME, config, c.tail);
        EXPECT_EQ(run.seen.command.selectedPort, c.selectedPort);
        EXPECT_EQ(run.seen.command.matchedAddress, c.matchedAddress);
        EXPECT_EQ(run.seen.command.address, c.address);
        Table expected = MCA_STANDARD;
        expected.base[0] = c.port1;
        ExpectTable(run.seen, expected);
    }
}

// ---- port variables: the address switch in the context of port n ----------

struct VariableCase {
    std::vector<std::string> environment;
    bool microChannel;
    Ending ending;
    uint8_t changedPort;  // 0: the table keeps its defaults
    uint16_t changedTo;
    uint16_t matchedAddress;
    Conflict conflict;
};

TEST(SwitchParser, AddressSwitchInPortVariables) {
    constexpr Ending RUNS = Ending::MAIN_ROUTINE;
    constexpr Ending ERROR = Ending::ENVIRONMENT_ERROR;
    static const VariableCase CASES[] = {
        {{"XJVCOM3=/A2E0"}, false, RUNS, 3, 0x2E0, 0, NO_CONFLICT},
        {{"XJVCOM3=/A 2E0"}, false, RUNS, 3, 0x2E0, 0, NO_CONFLICT},
        {{"XJVCOM3=/A3E8"}, false, RUNS, 0, 0, 0x3E8, NO_CONFLICT},  // port 3's own address
        {{"XJVCOM1=/A3F8"}, false, RUNS, 0, 0, 0x3F8, NO_CONFLICT},
        // Entries 6 to 8 only: port 1's 3F8 is not looked at.
        {{"XJVCOM6=/A3F8"}, false, RUNS, 6, 0x3F8, 0, NO_CONFLICT},
        {{"XJVCOM8=/A2F8"}, false, RUNS, 8, 0x2F8, 0, NO_CONFLICT},
        {{"XJVCOM6=/A3F8"}, true, RUNS, 6, 0x3F8, 0, NO_CONFLICT},
        {{"XJVCOM6=/A5228"}, true, RUNS, 0, 0, 0x5228, NO_CONFLICT},
        {{"XJVCOM3=/A3228"}, true, RUNS, 0, 0, 0x3228, NO_CONFLICT},
        // "/0" in one variable makes a later variable's address a conflict.
        {{"XJVCOM1=/0", "XJVCOM2=/A2E0"}, false, RUNS, 0, 0, 0, ADDRESS_AFTER_ALL},
        {{"XJVCOM2=/A2E0 /0"}, false, RUNS, 2, 0x2E0, 0, ALL_AFTER_ADDRESS},
        {{"XJVCOM3=2E0"}, false, ERROR, 0, 0, 0, NO_CONFLICT},  // no slash
        {{"XJVCOM3=/A2E0X0"}, false, RUNS, 3, 0x2E0, 0, NO_CONFLICT},
        {{"XJVCOM3=/A12345"}, false, ERROR, 0, 0, 0, NO_CONFLICT},
        {{"XJVCOM3=/A"}, false, ERROR, 0, 0, 0, NO_CONFLICT},
        {{"XJVCOM3=/Z"}, false, ERROR, 0, 0, 0, NO_CONFLICT},
        // An address of 0 goes into the variable's entry like any other; the
        // empty entries 5 to 8 of an ISA table are no port it could name, so
        // it counts as no port number of the pass.
        {{"XJVCOM3=/A0"}, false, RUNS, 3, 0x000, 0, NO_CONFLICT},
        {{"XJVCOM2=/A0 /0"}, false, RUNS, 2, 0x000, 0, ALL_AFTER_ADDRESS},
        {{"XJVCOM5=/A0", "XJVCOM6=/A0", "XJVCOM7=/A0"}, false, RUNS, 0, 0, 0, NO_CONFLICT},
    };
    for (const VariableCase& c : CASES) {
        SCOPED_TRACE(c.environment.back() + (c.microChannel ? " on Micro Channel" : " on ISA"));
        sim::MachineConfig config = MachineWithEnvironment(c.environment);
        if (c.microChannel) config.featureByte1 = 0x02;
        FrameRun run = RunFrame(BIOSPORT_FRAME, config, " /1");
        EXPECT_EQ(run.Output(), ExpectedOutput(BIOSPORT_FRAME, c.ending, ConflictText(c.conflict)));
        if (c.ending != RUNS) continue;
        Table expected = c.microChannel ? MCA_STANDARD : ISA_STANDARD;
        if (c.changedPort != 0) expected.base[c.changedPort - 1] = c.changedTo;
        ExpectTable(run.seen, expected);
        EXPECT_EQ(run.seen.command.matchedAddress, c.matchedAddress);
        // The command line alone decides the selection.
        EXPECT_EQ(run.seen.command.selectedPort, 1);
        EXPECT_EQ(run.seen.command.secondPort, 0);
        EXPECT_EQ(run.seen.command.address, 0);
    }
}

TEST(SwitchParser, UartInitAcceptsAPortVariableWithoutSlash) {
    FrameRun run = RunFrame(UARTINIT_FRAME, MachineWithEnvironment({"XJVCOM3=2E0"}), " /1");
    EXPECT_EQ(run.Output(), ExpectedOutput(UARTINIT_FRAME, Ending::MAIN_ROUTINE));
    ExpectTable(run.seen, ISA_STANDARD);
}

// A variable text must fit the 256-character switch buffer with a NUL after
// it. A longer one is refused: cut short, its last address could name another
// port.
TEST(SwitchParser, PortVariableOfTheBufferSizeIsRefused) {
    for (size_t length : {size_t(255), size_t(256), size_t(300)}) {
        SCOPED_TRACE(length);
        std::string text = "XJVCOM1=";
        text += std::string(length - text.size() - 6, ' ') + "/A2E0";
        text += length == 255 ? " " : "0";  // cut at 255, the address would read 2E0
        ASSERT_EQ(text.size(), length);
        FrameRun run = RunFrame(BIOSPORT_FRAME, MachineWithEnvironment({text}), " /1");
        if (length == 255) {
            EXPECT_EQ(run.Output(), ExpectedOutput(BIOSPORT_FRAME, Ending::MAIN_ROUTINE));
            EXPECT_EQ(run.seen.table[0].baseAddress, 0x2E0);
        } else {
            EXPECT_EQ(run.Output(), ExpectedOutput(BIOSPORT_FRAME, Ending::ENVIRONMENT_ERROR));
        }
    }
}

// ---- the utilities' own switches -------------------------------------------

struct OwnSwitchCase {
    const char* tail;
    bool error;
    uint8_t value;  // the request field
    uint8_t selectedPort;
};

void CheckOwnSwitch(const Program& program, const OwnSwitchCase& c) {
    SCOPED_TRACE(std::string("tail \"") + c.tail + "\"");
    FrameRun run = RunFrame(program, BareMachine(), c.tail);
    EXPECT_EQ(run.Output(),
              ExpectedOutput(program, c.error ? Ending::COMMAND_LINE_ERROR : Ending::MAIN_ROUTINE));
    if (c.error) return;
    EXPECT_EQ(run.seen.command.request, c.value);
    EXPECT_EQ(run.seen.command.selectedPort, c.selectedPort);
}

TEST(OwnSwitches, RateSwitchTakesTheFirstRateContainingTheDigits) {
    static const OwnSwitchCase CASES[] = {
        {" /1 /S110", false, 1, 1},
        {" /1 /S300", false, 2, 1},
        {" /1 /S600", false, 3, 1},
        {" /1 /S1200", false, 4, 1},
        {" /1 /S2400", false, 5, 1},
        {" /1 /S4800", false, 6, 1},
        {" /1 /S7200", false, 7, 1},
        {" /1 /S9600", false, 8, 1},
        {" /1 /s14400", false, 9, 1},
        {" /1 /S38400", false, 11, 1},
        {" /1 /S57600", false, 12, 1},
        {" /1 /S115200", false, 13, 1},
        {" /1 /S96", false, 8, 1},
        {" /1 /S192", false, 10, 1},
        {" /1 /S1152", false, 13, 1},
        {" /1 /S0", false, 1, 1},
        {" /1 /S00", false, 2, 1},
        {" /1 /S2", false, 4, 1},
        {" /1 /S5", false, 12, 1},
        {" /1 /S 9600", false, 8, 1},
        {" /S9600/2", false, 8, 2},  // the scan goes on right after the S
        {" /S19200", false, 10, ALL},
        {" /1 /S300 /S9600", false, 8, 1},  // the last /S counts
        {" /1 /S150", true, 0, 0},
        {" /1 /S1100", true, 0, 0},
        {" /1 /S1152000", true, 0, 0},  // seven digits
        {" /1 /S0000000", true, 0, 0},
        {" /1 /S  9600", true, 0, 0},  // two blanks
        {" /1 /S", true, 0, 0},        // no digits: no rate, not 110
        {" /1 /SX", true, 0, 0},
        {" /1 /S9600 /S", true, 0, 0},  // the earlier digits do not stand in
        {" /1 /S115200 /S/2", true, 0, 0},
    };
    for (const OwnSwitchCase& c : CASES) CheckOwnSwitch(BAUDSET_FRAME, c);
}

TEST(OwnSwitches, OnOffSwitchSetsDtrOffForOff) {
    static const OwnSwitchCase CASES[] = {
        {" /1", false, 0, 1},
        {" /1 /ON", false, 0, 1},
        {" /1 /on", false, 0, 1},
        {" /1 /ONX", false, 0, 1},
        {" /1 /OFF", false, FLAG_SET, 1},
        {" /1 /OFFLINE", false, FLAG_SET, 1},
        {" /1 /ON /OFF", false, FLAG_SET, 1},
        {" /1 /OFF /ON", false, FLAG_SET, 1},  // nothing clears it again
        {" /off", false, FLAG_SET, ALL},
        {" /1 /OF", true, 0, 0},
        {" /1 /OX", true, 0, 0},
        {" /1 /O", true, 0, 0},
        {" /1 /O FF", true, 0, 0},
        {" /OX /?", true, 0, 0},  // the scan ends at the /OX
    };
    for (const OwnSwitchCase& c : CASES) CheckOwnSwitch(DTR_FRAME, c);
}

TEST(OwnSwitches, FormatSwitchTakesTheFirstNameContainingTheThreeCharacters) {
    static const OwnSwitchCase CASES[] = {
        // Each of the eleven names in format-index order.
        {" /1 /F8n1", false, 1, 1},
        {" /1 /F8N2", false, 2, 1},
        {" /1 /F7e1", false, 3, 1},
        {" /1 /F7E2", false, 4, 1},
        {" /1 /F7O1", false, 5, 1},
        {" /1 /F7O2", false, 6, 1},
        {" /1 /F7N2", false, 7, 1},
        {" /1 /F7M1", false, 8, 1},
        {" /1 /F7M2", false, 9, 1},
        {" /1 /F7S1", false, 10, 1},
        {" /1 /F7S2", false, 11, 1},
        // Where the name is taken from, and what it may match.
        {" /1 /F 7e1", false, 3, 1},
        {" /1 /F7E", false, 3, 1},         // a short name at the end of the text
        {" /1 /F18N", false, 1, 1},        // across two names
        {" /1 /F7E1 /F8N2", false, 2, 1},  // the last /F counts
        {" /F8N1/2", false, 1, 2},
        {" /F8n2", false, 2, ALL},
        {" /1 /F  7e1", true, 0, 0},
        {" /1 /F7N1", true, 0, 0},
        {" /1 /F", true, 0, 0},  // empty name: no format, not 8N1
        {" /1 /F /2", true, 0, 0},
        {" /1 /F8X1", true, 0, 0},
    };
    for (const OwnSwitchCase& c : CASES) CheckOwnSwitch(FRAMESET_FRAME, c);
}

}  // namespace
