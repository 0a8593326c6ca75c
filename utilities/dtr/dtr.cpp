// DTR: switches the Data Terminal Ready line of one port or of every port.
#include "frame/console.h"
#include "frame/startup.h"
#include "pc/flags.h"
#include "uart/pacing.h"
#include "uart/serial.h"
#include "uart/uart_regs.h"
#include "utilities/dtr/on_off_switch.h"
#include "utilities/dtr/texts.h"
#include "utilities/port_loop.h"
#include "utilities/programs.h"

namespace {

// The port given by an address that is no table entry's: named by its address.
constexpr Text PORT_AT = MakeText("the port at ");
constexpr Text PORT_AT_END = MakeText(" (hex).\r\n");

void SetDtr() {
    const uint8_t mcr = ReadPaced(Serial.registerMap.modemControlPort);
    WritePaced(Serial.registerMap.modemControlPort, static_cast<uint8_t>(mcr | MCR_DTR));
}

void ClearDtr() {
    const uint8_t mcr = ReadPaced(Serial.registerMap.modemControlPort);
    WritePaced(Serial.registerMap.modemControlPort, static_cast<uint8_t>(mcr & ~MCR_DTR));
}

bool SwitchDtrOfPort() {
    if (IsSet(DtrOff())) {
        ClearDtr();
    } else {
        SetDtr();
    }
    return true;
}

void ShowCompletion() {
    const CommandState& command = Frame.command;
    WriteText(IsSet(DtrOff()) ? DTR_COMPLETION_OFF : DTR_COMPLETION_ON);
    if (command.selectedPort == ALL_PORTS) {
        ShowMessageAndPause(DTR_COMPLETION_ALL_PORTS);
        return;
    }
    char piece[32];
    char* end;
    if (command.selectedPort != 0) {
        end = PutText(piece, DTR_COMPLETION_ONE_PORT);
        piece[DTR_COMPLETION_PORT_DIGIT] = static_cast<char>('0' + command.selectedPort);
    } else {
        end = PutText(piece, PORT_AT);
        end += FormatHex(command.address, end);
        end = PutText(end, PORT_AT_END);
    }
    ShowMessageAndPause(piece, static_cast<uint16_t>(end - piece));
}

void RunDtr() {
    // No DOS-box check here: the interrupt enable test of detection is always made.
    uint8_t portsDone = 0;
    switch (RunPortLoop(SwitchDtrOfPort, portsDone)) {
        case LOOP_NOT_DETECTED:
            ShowMessageAndPause(DTR_NOT_DETECTED);
            break;
        case LOOP_MUST_SPECIFY:
            ShowMessageAndPause(DTR_MUST_SPECIFY);
            break;
        default:
            ShowCompletion();  // also when an all-ports run found no port
            break;
    }
    Terminate();
}

}  // namespace

const Program DTR_PROGRAM = {DTR_NAME, DTR_HELP, COMMAND_LINE_ERROR, HandleOnOffSwitch, false, RunDtr, false};
