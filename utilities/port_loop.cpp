/*
 * Works out the ports of a run from Frame.command, then selects and detects each one in order. An
 * undetected numbered port is retried at its BIOS COM address. The program's step is applied to
 * each detected port, and the way the loop ended becomes a message.
 */
#include "utilities/port_loop.h"

#include "frame/console.h"
#include "frame/startup.h"
#include "frame/switches.h"
#include "pc/bios_data.h"
#include "pc/flags.h"
#include "platform/platform.h"
#include "uart/detect.h"
#include "uart/fifo.h"
#include "uart/port_table.h"

namespace {

// Room for the longest message naming a port: UartInit's with an address.
constexpr uint8_t NAMING_MESSAGE_SIZE = 64;

}  // namespace

PortRange PortsOfRun() {
    const uint8_t selected = Frame.command.selectedPort;
    // A selected value of 0 means an address was given with /A, and ADDRESS_PORT's table entry
    // holds it.
    if (selected == ALL_PORTS) return PortRange{1, PORT_COUNT};
    const uint8_t port = selected == 0 ? ADDRESS_PORT : selected;
    return PortRange{port, port};
}

bool BiosFallbackAddress(uint8_t port, uint16_t& address) {
    if (IsSet(Frame.command.addressGiven) || port > BIOS_COM_SLOTS) return false;
    address = ReadBiosWord(BiosComOffset(port));
    // An equal word would only probe the same address again, so it counts as no fallback; for
    // example, a table address of 2F8 and a BIOS word of 2F8 give false.
    return address != PortAddress(port);
}

PortLoopEnd RunPortLoop(PortStep step, uint8_t& portsDone) {
    portsDone = 0;
    const bool allPorts = Frame.command.selectedPort == ALL_PORTS;
    const PortRange ports = PortsOfRun();
    for (uint8_t port = ports.first; port <= ports.last; ++port) {
        SelectPort(port);
        bool detected = DetectPort();
        // A port given by an address gets no BIOS retry.
        if (!detected && IsSet(Frame.command.addressGiven)) return LOOP_MUST_SPECIFY;
        uint16_t biosAddress;
        if (!detected && BiosFallbackAddress(port, biosAddress)) {
            MovePort(port, biosAddress);  // also when the word is 0: detection then refuses it
            detected = DetectPort();
        }
        if (!detected) {
            // Skipped ports are not counted, so an all-ports run with none detected still returns
            // LOOP_COMPLETED with portsDone 0.
            if (allPorts) continue;
            return LOOP_NOT_DETECTED;
        }
        if (!step()) return LOOP_STEP_REFUSED;
        ++portsDone;
    }
    return LOOP_COMPLETED;
}

void RunPortLoopWithMessages(PortStep step, const PortLoopMessages& messages) {
    uint8_t portsDone = 0;
    PortLoopEnd end = RunPortLoop(step, portsDone);
    // That case, a completed loop with zero ports done, is reported as not detected.
    if (end == LOOP_COMPLETED && portsDone == 0) end = LOOP_NOT_DETECTED;
    ShowMessageAndPause(messages[end]);
    Terminate();
}

void ShowMessageNamingThePort(Text onePort, uint16_t digitAt, Text head, Text tail) {
    char message[NAMING_MESSAGE_SIZE];
    char* end;
    const CommandState& command = Frame.command;
    if (command.selectedPort != 0) {
        end = PutText(message, onePort);
        // Writes one digit, which fits ports 1 to 8; for example, port 3 puts '3' at digitAt.
        message[digitAt] = static_cast<char>('0' + command.selectedPort);
    } else {
        end = PutText(message, head);
        end += FormatHex(command.address, end);
        end = PutText(end, tail);
    }
    ShowMessageAndPause(message, static_cast<uint16_t>(end - message));
}
