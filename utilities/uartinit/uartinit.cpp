// UartInit: resets one port or every port to the DOS default condition and
// leaves its FIFOs off.
#include "frame/console.h"
#include "frame/run_state.h"
#include "frame/startup.h"
#include "pc/machine.h"
#include "uart/fifo.h"
#include "uart/line_settings.h"
#include "uart/pacing.h"
#include "uart/serial.h"
#include "uart/uart_regs.h"
#include "utilities/port_loop.h"
#include "utilities/programs.h"
#include "utilities/uartinit/texts.h"

namespace {

// The port given by an address that is no table entry's: named by its address.
constexpr Text COMPLETION_HEAD = MakeText("\r\n\n            The port at ");
constexpr Text COMPLETION_TAIL = MakeText(" (hex) was successfully reset!\r\n");

constexpr uint8_t MCR_KEEP = MCR_OUT1;  // DTR, RTS, OUT2, loopback off

void QuiesceUart() {
    const RegisterMapRecord& r = Serial.registerMap;
    if (ReadPaced(r.interruptIdPort) & IIR_FIFO_MASK) WritePaced(r.interruptIdPort, FCR_FIFOS_OFF);
    const uint8_t lcr = ReadPaced(r.lineControlPort);
    WritePaced(r.lineControlPort, static_cast<uint8_t>(lcr & LCR_FORMAT_BITS));  // DLAB and break off
    WritePaced(r.interruptEnablePort, IER_NONE);
    const uint8_t mcr = ReadPaced(r.modemControlPort);
    WritePaced(r.modemControlPort, static_cast<uint8_t>(mcr & MCR_KEEP));
}

bool ResetPort() {
    QuiesceUart();
    SetLineRate(RATE_2400);
    SetCharacterFormat(FORMAT_8N1);
    // The reset UART keeps its FIFOs off: nothing measured is put back on it.
    // Other probed ports (port 4 from the COM4 probe) are still put back.
    ForgetFifoRecordsAt(Serial.registerMap.receiveBufferPort);
    return true;
}

void ShowOnePortCompletion() {
    char message[64];
    char* end;
    const CommandState& command = Frame.command;
    if (command.selectedPort != 0) {
        end = PutText(message, UARTINIT_COMPLETION_ONE_PORT);
        message[UARTINIT_COMPLETION_PORT_DIGIT] = static_cast<char>('0' + command.selectedPort);
    } else {
        end = PutText(message, COMPLETION_HEAD);
        end += FormatHex(command.address, end);
        end = PutText(end, COMPLETION_TAIL);
    }
    ShowMessageAndPause(message, static_cast<uint16_t>(end - message));
}

void RunUartInit() {
    DetectHost();
    uint8_t portsReset = 0;
    switch (RunPortLoop(ResetPort, portsReset)) {
        case LOOP_MUST_SPECIFY:
            ShowMessageAndPause(UARTINIT_MUST_SPECIFY);
            break;
        case LOOP_COMPLETED:
            if (portsReset != 0) {
                if (Frame.command.selectedPort == ALL_PORTS) {
                    ShowMessageAndPause(UARTINIT_COMPLETION_ALL_PORTS);
                } else {
                    ShowOnePortCompletion();
                }
                break;
            }
            [[fallthrough]];
        default:
            ShowMessageAndPause(UARTINIT_NOT_DETECTED);
            break;
    }
    Terminate();
}

}  // namespace

const Program UARTINIT_PROGRAM = {UARTINIT_NAME, UARTINIT_HELP, COMMAND_LINE_ERROR, nullptr, true,
                                  RunUartInit,   false};
