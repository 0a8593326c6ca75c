// Start-up: the environment pass over the XJVCOMn variables, its three early
// ends, and the selection that the main routine is handed.
#include <gtest/gtest.h>

#include "pc/flags.h"
#include "tests/frame_fixture.h"

namespace {

using namespace frametest;

std::string LastVariable(const std::vector<std::string>& environment) {
    return environment.empty() ? std::string("no variables") : environment.back();
}

// What an ignored variable puts on the screen: its own text, a screen clear
// and banner, and the warning.
std::string Warning(const std::string& variableText) {
    return variableText + SCROLL + Banner(Name(BIOSPORT_FRAME)) + INVALID_VARIABLE_TEXT;
}

TEST(StartUp, VariablesWithoutAPortDigitAreEchoedWithAWarning) {
    static const struct {
        std::vector<std::string> environment;
        std::string before;  // written ahead of the final screen clear and banner
        uint8_t changedPort;
        uint16_t changedTo;
    } CASES[] = {
        {{}, "", 0, 0},
        {{"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS"}, "", 0, 0},
        {{"", "XJVCOM1=/Z"}, "", 0, 0},  // a block that starts with its end holds no variables
        {{"XJVCOM9=/A2E0"}, Warning("XJVCOM9=/A2E0"), 0, 0},
        {{"XJVCOM0=/A2E0"}, Warning("XJVCOM0=/A2E0"), 0, 0},
        {{"XJVCOMX=/A2E0"}, Warning("XJVCOMX=/A2E0"), 0, 0},
        {{"XJVCOM=/A2E0"}, Warning("XJVCOM=/A2E0"), 0, 0},
        {{"PATH=C:\\DOS;C:\\XJVCOM"}, Warning("XJVCOM"), 0, 0},
        {{"XJVCOM9=/A2E0", "xjvcomx=/1"}, Warning("XJVCOM9=/A2E0") + Warning("XJVCOMX=/1"), 0, 0},
        // Only the first occurrence in a string counts.
        {{"XJVCOM9=XJVCOM1=/A2E0"}, Warning("XJVCOM9=XJVCOM1=/A2E0"), 0, 0},
        {{"TEMP=C:\\XJVCOM9", "XJVCOM2=/A2E0"}, Warning("XJVCOM9"), 2, 0x2E0},
        {{"XJVCOM2=/A2E0", "TEMP=C:\\XJVCOM9"}, Warning("XJVCOM9"), 2, 0x2E0},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(LastVariable(c.environment));
        FrameRun run = RunFrame(BIOSPORT_FRAME, MachineWithEnvironment(c.environment), " /1");
        EXPECT_EQ(run.Output(), ExpectedOutput(BIOSPORT_FRAME, Ending::MAIN_ROUTINE, c.before));
        Table expected = ISA_STANDARD;
        if (c.changedPort != 0) expected.base[c.changedPort - 1] = c.changedTo;
        ExpectTable(run.seen, expected);
    }
}

TEST(StartUp, EndsEarlyOnSwitchErrorsAndHelp) {
    constexpr Ending RUNS = Ending::MAIN_ROUTINE;
    constexpr Ending VARIABLE_ERROR = Ending::ENVIRONMENT_ERROR;
    static const struct {
        const Program* program;
        std::vector<std::string> environment;
        const char* tail;
        Ending ending;
    } CASES[] = {
        {&BIOSPORT_FRAME, {}, " /Z /?", Ending::COMMAND_LINE_ERROR},
        {&BIOSPORT_FRAME, {}, "", Ending::HELP},
        {&BIOSPORT_FRAME, {"XJVCOM1=/?"}, " /1", Ending::HELP},
        {&BIOSPORT_FRAME, {"XJVCOM1=/Z"}, " /Z", VARIABLE_ERROR},  // the variable's error is shown
        {&BIOSPORT_FRAME, {"XJVCOM1=/Z"}, " /?", VARIABLE_ERROR},
        {&BIOSPORT_FRAME, {"XJVCOM2=/9", "XJVCOM3=/?"}, " /1", VARIABLE_ERROR},
        // A directory named XJVCOM1 in PATH is parsed as port 1's variable;
        // its text holds no slash.
        {&BIOSPORT_FRAME, {"PATH=C:\\XJVCOM1;C:\\DOS"}, " /1", VARIABLE_ERROR},
        {&UARTINIT_FRAME, {"PATH=C:\\XJVCOM1;C:\\DOS"}, " /1", RUNS},
        // A switch of one utility in a variable is an error for the others.
        {&BAUDSET_FRAME, {"XJVCOM1=/S9600"}, " /1", RUNS},
        {&BIOSPORT_FRAME, {"XJVCOM1=/S9600"}, " /1", VARIABLE_ERROR},
        {&DTR_FRAME, {"XJVCOM1=/S9600"}, " /1", VARIABLE_ERROR},
        {&DTR_FRAME, {"XJVCOM1=/OFF"}, " /1", RUNS},
        {&FRAMESET_FRAME, {"XJVCOM1=/OFF"}, " /1", VARIABLE_ERROR},
        {&FRAMESET_FRAME, {"XJVCOM1=/F7E1"}, " /1", RUNS},
        {&BAUDSET_FRAME, {"XJVCOM1=/F7E1"}, " /1", VARIABLE_ERROR},
        {&BAUDSET_FRAME, {"XJVCOM1=/S150"}, " /1", VARIABLE_ERROR},
        // A third port number across the pass.
        {&BIOSPORT_FRAME, {"XJVCOM1=/1", "XJVCOM2=/2", "XJVCOM3=/3"}, " /1", VARIABLE_ERROR},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(Name(*c.program) + " \"" + c.tail + "\" with " + LastVariable(c.environment));
        FrameRun run = RunFrame(*c.program, MachineWithEnvironment(c.environment), c.tail);
        EXPECT_EQ(run.Output(), ExpectedOutput(*c.program, c.ending));
        EXPECT_EQ(run.seen.reached, c.ending == RUNS);
    }
}

TEST(StartUp, RequestFieldsOfVariablesCarryOverButTheirSelectionDoesNot) {
    static const struct {
        const Program* program;
        std::vector<std::string> environment;
        const char* tail;
        uint8_t selectedPort;
        uint8_t secondPort;
        uint16_t address;
        uint16_t matchedAddress;
        uint8_t request;  // the rate index, the DTR off flag or the format index
    } CASES[] = {
        {&BAUDSET_FRAME, {"XJVCOM1=/S9600"}, " /2", 2, 0, 0, 0, 8},
        {&BAUDSET_FRAME, {"XJVCOM1=/S9600"}, " /2 /S300", 2, 0, 0, 0, 2},
        {&DTR_FRAME, {"XJVCOM1=/OFF"}, " /1 /ON", 1, 0, 0, 0, FLAG_SET},
        {&FRAMESET_FRAME, {"XJVCOM1=/F7E1"}, " /1", 1, 0, 0, 0, 3},
        {&FRAMESET_FRAME, {"XJVCOM1=/F7E1"}, " /1 /F8N2", 1, 0, 0, 0, 2},
        {&BIOSPORT_FRAME, {"XJVCOM1=/3"}, " /2", 2, 0, 0, 0, 0},
        {&BIOSPORT_FRAME, {"XJVCOM1=/3", "XJVCOM2=/4"}, " /1 /2", 1, 2, 0, 0, 0},
        {&BIOSPORT_FRAME, {"XJVCOM1=/0"}, " /2", 2, 0, 0, 0, 0},
        {&BIOSPORT_FRAME, {"XJVCOM3=/A2E0"}, " /1", 1, 0, 0, 0, 0},
        {&BIOSPORT_FRAME, {"XJVCOM3=/A3E8"}, " /2", 2, 0, 0, 0x3E8, 0},
        // Neither a port number nor an address on the command line: all ports.
        {&BAUDSET_FRAME, {"XJVCOM3=/A2E0"}, " /S9600", ALL_PORTS, 0, 0, 0, 8},
        {&BAUDSET_FRAME, {"XJVCOM1=/2"}, " /S9600", ALL_PORTS, 0, 0, 0, 8},
        {&BAUDSET_FRAME, {}, " /A2E0 /S9600", 0, 0, 0x2E0, 0, 8},
        // An address of 0 is a given address: not all ports.
        {&BAUDSET_FRAME, {}, " /A0 /S9600", 0, 0, 0, 0, 8},
        // A variable that emptied port 2's entry does not make /A0 port 2.
        {&BAUDSET_FRAME, {"XJVCOM2=/A0"}, " /A0 /S9600", 0, 0, 0, 0, 8},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(Name(*c.program) + " \"" + c.tail + "\" with " + LastVariable(c.environment));
        FrameRun run = RunFrame(*c.program, MachineWithEnvironment(c.environment), c.tail);
        ASSERT_TRUE(run.seen.reached);
        EXPECT_EQ(run.seen.command.envIndex, 0);
        EXPECT_EQ(run.seen.command.selectedPort, c.selectedPort);
        EXPECT_EQ(run.seen.command.secondPort, c.secondPort);
        EXPECT_EQ(run.seen.command.address, c.address);
        EXPECT_EQ(IsSet(run.seen.command.addressGiven), c.selectedPort == 0)
            << "an address and no port number";
        EXPECT_EQ(run.seen.command.matchedAddress, c.matchedAddress);
        EXPECT_EQ(run.seen.command.request, c.request);
    }
}

TEST(StartUp, FoldsTheEnvironmentBlockToUpperCaseInPlace) {
    const std::vector<std::string> environment = {"path=c:\\dos;c:\\tools", "xjvcom2=/a2e0",
                                                  "Prompt=`$p$g{\x82}"};
    FrameRun run = RunFrame(BIOSPORT_FRAME, MachineWithEnvironment(environment), " /1");
    EXPECT_EQ(run.Output(), ExpectedOutput(BIOSPORT_FRAME, Ending::MAIN_ROUTINE));
    EXPECT_EQ(run.seen.table[1].baseAddress, 0x2E0);  // as XJVCOM2=/A2E0

    // Only 'a' to 'z' change; '`', '{' and the code page 437 letter stay. The
    // program's path after the strings (DOS 3 and later) is not touched.
    const std::string folded = std::string("PATH=C:\\DOS;C:\\TOOLS") + '\0' + "XJVCOM2=/A2E0" + '\0' +
                               "PROMPT=`$P$G{\x82}" + '\0' + '\0' + '\x01' + '\0' + "C:\\BIOSPORT.COM" + '\0';
    const std::vector<uint8_t>& block = run.sim.machine->Environment();
    EXPECT_EQ(std::string(block.begin(), block.end()), folded);
}

}  // namespace
