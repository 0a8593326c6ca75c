#include "frame/startup.h"

#include "frame/console.h"
#include "frame/guards.h"
#include "frame/program.h"
#include "frame/switches.h"
#include "frame/text.h"
#include "pc/flags.h"
#include "pc/machine.h"
#include "platform/platform.h"
#include "uart/com4_probe.h"
#include "uart/fifo.h"
#include "uart/port_table.h"

namespace {

constexpr uint16_t PSP_TAIL_LENGTH = 0x80;
constexpr uint16_t PSP_TAIL = 0x81;
constexpr uint8_t TAIL_MAX = 127;  // 81h to FFh
constexpr uint8_t EXIT_OK = 0;

constexpr char PORT_VARIABLE[] = "XJVCOM";
constexpr uint16_t PORT_VARIABLE_LENGTH = sizeof(PORT_VARIABLE) - 1;

constexpr Text ENVIRONMENT_ERROR = MakeText(
    "\r\nOne of the XJVCOMn environment variables has an illegal address (/Aaaa) value.\r\n"
    "The program is aborting.\r\n\r\n");
constexpr Text INVALID_VARIABLE = MakeText(" - WARNING: ignored. Invalid environment variable.\r\n");

// Folds the strings area to upper case in place and returns its length L.
uint16_t FoldEnvironment() {
    uint16_t at = 0;
    while (at < ENVIRONMENT_MAX && ReadEnvironmentByte(at) != '\0') {
        char c;
        while (at < ENVIRONMENT_MAX && (c = static_cast<char>(ReadEnvironmentByte(at))) != '\0') {
            if (ToUpper(c) != c) WriteEnvironmentByte(at, static_cast<uint8_t>(ToUpper(c)));
            ++at;
        }
        ++at;  // the string's NUL
    }
    return at > ENVIRONMENT_MAX ? ENVIRONMENT_MAX : at;
}

// First occurrence of "XJVCOM" lying wholly in [from, end), or end.
uint16_t FindPortVariable(uint16_t from, uint16_t end) {
    for (uint16_t at = from; at + PORT_VARIABLE_LENGTH <= end; ++at) {
        uint16_t i = 0;
        while (i < PORT_VARIABLE_LENGTH && ReadEnvironmentByte(at + i) == PORT_VARIABLE[i]) ++i;
        if (i == PORT_VARIABLE_LENGTH) return at;
    }
    return end;
}

uint16_t StringEnd(uint16_t at, uint16_t end) {
    while (at < end && ReadEnvironmentByte(at) != '\0') ++at;
    return at;
}

void ShowScreenHead() {
    ScrollScreenClear();
    ShowBanner(Frame.program->name, Frame.switchBuffer);
}

void EndWithMessage(Text message) {
    ShowScreenHead();
    ShowMessageAndPause(message);
    Terminate();
}

}  // namespace

void ScanPortVariables() {
    const uint16_t end = FoldEnvironment();
    uint16_t from = 0;
    for (;;) {
        const uint16_t p = FindPortVariable(from, end);
        if (p == end) return;
        const uint16_t stringEnd = StringEnd(p, end);
        const uint16_t length = static_cast<uint16_t>(stringEnd - p);
        Frame.command.envIndex = 0;
        const char digit = static_cast<char>(ReadEnvironmentByte(p + PORT_VARIABLE_LENGTH));
        if (digit >= '1' && digit <= '8') {
            Frame.command.envIndex = static_cast<uint8_t>(digit - '0');
            ClearSwitchBuffer();
            for (uint16_t i = 0; i < length && i < SWITCH_BUFFER_SIZE - 1; ++i) {
                Frame.switchBuffer[i] = static_cast<char>(ReadEnvironmentByte(p + i));
            }
            ParseSwitchBuffer(length);
        } else {
            DosWriteEnvironment(STDOUT_HANDLE, p, length);
            ShowScreenHead();
            WriteText(INVALID_VARIABLE);
        }
        from = stringEnd;
    }
}

void StartUp() {
    DetectMachine();
    LoadPortTable(Pc.busType);
    ForgetFifoRecords();
    ScanPortVariables();
    ResetSelection();
    if (IsSet(Frame.command.switchError)) EndWithMessage(ENVIRONMENT_ERROR);

    uint8_t length = ReadPspByte(PSP_TAIL_LENGTH);
    if (length > TAIL_MAX) length = TAIL_MAX;
    ClearSwitchBuffer();
    for (uint8_t i = 0; i < length; ++i) Frame.switchBuffer[i] = static_cast<char>(ReadPspByte(PSP_TAIL + i));
    ParseSwitchBuffer(length);
    if (IsSet(Frame.command.switchError)) EndWithMessage(Frame.program->switchError);
    // The help screen is the usage text, shown as the run's message.
    if (IsSet(Frame.command.helpRequested)) EndWithMessage(Frame.program->help);

    // A program that only looks leaves COM4 to its own look at the ports:
    // the probe writes the port's scratch register.
    if (!Frame.program->looksOnly) ProbeCom4Conflict();
    ShowScreenHead();
    InstallBreakGuards();
    SuspendDiskCache();
    // An address given with /A is a given port, whatever its value.
    if (!IsSet(Frame.command.addressGiven) && Frame.command.selectedPort == 0)
        Frame.command.selectedPort = ALL_PORTS;
}

void Terminate() {
    RemoveBreakGuards();
    RestoreFifos();
    ResumeDiskCache();
    DosExit(EXIT_OK);
}

void RunProgram(const Program& program) {
    Frame.program = &program;
    StartUp();
    program.mainRoutine();
    Terminate();  // the main routines terminate themselves; this is never reached
}
