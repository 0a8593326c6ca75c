#include "utilities/port_loop.h"

#include "frame/switches.h"
#include "pc/bios_data.h"
#include "pc/flags.h"
#include "platform/platform.h"
#include "uart/detect.h"
#include "uart/fifo.h"
#include "uart/port_table.h"

bool DetectAtBiosAddress(uint8_t port) {
    if (IsSet(Frame.command.addressGiven) || port > BIOS_COM_SLOTS) return false;
    const uint16_t biosAddress = ReadBiosWord(BiosComOffset(port));
    PortTableEntry& entry = Serial.ports[port - 1];
    if (biosAddress == entry.baseAddress) return false;
    entry.baseAddress = biosAddress;
    // Nothing plausible was measured at the old address: measure the new one,
    // so its FIFO is put back as found.
    ForgetImplausibleFifoRecord(port);
    return DetectPort();
}

PortLoopEnd RunPortLoop(PortStep step, uint8_t& portsDone) {
    portsDone = 0;
    const CommandState& command = Frame.command;
    const bool allPorts = command.selectedPort == ALL_PORTS;
    uint8_t first = allPorts ? 1 : command.selectedPort;
    if (first == 0) first = ADDRESS_PORT;
    const uint8_t last = allPorts ? PORT_COUNT : first;
    for (uint8_t port = first; port <= last; ++port) {
        SelectPort(port);
        bool detected = DetectPort();
        if (!detected && IsSet(command.addressGiven)) return LOOP_MUST_SPECIFY;
        if (!detected) detected = DetectAtBiosAddress(port);
        if (!detected) {
            if (allPorts) continue;
            return LOOP_NOT_DETECTED;
        }
        if (!step()) return LOOP_STEP_REFUSED;
        ++portsDone;
    }
    return LOOP_COMPLETED;
}
