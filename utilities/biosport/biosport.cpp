// BIOSPORT: puts the base address of a detected port into a COM word of the
// BIOS data area.
#include "frame/console.h"
#include "frame/startup.h"
#include "frame/switches.h"
#include "pc/bios_data.h"
#include "pc/flags.h"
#include "pc/machine.h"
#include "platform/platform.h"
#include "uart/detect.h"
#include "uart/port_table.h"
#include "utilities/biosport/texts.h"
#include "utilities/programs.h"

namespace {

constexpr uint8_t NO_PORT = PORT_COUNT + 1;

uint8_t FindPortByAddress(uint16_t address) {
    for (uint8_t n = 1; n <= PORT_COUNT; ++n) {
        if (Serial.ports[n - 1].baseAddress == address) return n;
    }
    return NO_PORT;
}

// The port whose address is to be installed in slot d.
uint8_t ChoosePort(uint8_t slot) {
    if (IsSet(Frame.command.addressGiven)) return ADDRESS_PORT;
    if (Frame.command.matchedAddress != 0) return FindPortByAddress(Frame.command.matchedAddress);
    return slot;
}

void RunBiosport() {
    DetectHost();
    const uint8_t slot = Frame.command.selectedPort;
    SelectPort(slot);
    if (slot == 0 || slot > BIOS_COM_SLOTS) {
        ShowMessageAndPause(BIOSPORT_PORT_NUMBER);
        Terminate();
    }
    const uint8_t port = ChoosePort(slot);
    SelectPort(port);
    // A matched address that a later port variable moved out of the table
    // names no port: nothing is detected or written.
    if (port == NO_PORT || !DetectPort()) {
        ShowMessageAndPause(BIOSPORT_NOT_DETECTED);
        Terminate();
    }
    WriteBiosWord(BiosComOffset(slot), Serial.registerMap.receiveBufferPort);
    ShowMessageAndPause(BIOSPORT_SUCCESS);
    Terminate();
}

}  // namespace

const Program BIOSPORT_PROGRAM = {BIOSPORT_NAME, BIOSPORT_HELP, COMMAND_LINE_ERROR, nullptr, false,
                                  RunBiosport,   false};
