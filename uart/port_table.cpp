/*
 * Defines the layer's single record Serial and fills its port table from the bus's standard
 * addresses. It derives the current port's register addresses from that port's base, and decides
 * whether a base may be probed at all. SelectPort only sets the port number, so LoadRegisterMap
 * must run before any register access, as RestoreFifoOf does.
 */
#include "uart/port_table.h"

#include "pc/machine.h"
#include "uart/uart_regs.h"

SerialRecord Serial;

// Reserved: 100h, 170h, 1F0h, 320h, 328h, 370h, 3B0h-3DFh and 3F0h.
const char ReservedAddressMap[96 + 1] =
    "XTTTTTTTTTTTTTXTTTTTTTTTTTTTTTXTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTXXTTTTTTTTXTTTTTTTXXXXXXTTXT";

namespace {

constexpr uint16_t MAPPED_FIRST = 0x100;
constexpr uint16_t MAPPED_LAST = 0x3FF;
constexpr uint16_t BLOCK_SIZE = 8;
constexpr uint16_t HIGHEST_BASE = 0xFFFF - (UART_REGISTER_COUNT - 1);
constexpr char RESERVED = 'X';

}  // namespace

const PortTableEntry* StandardPortTable(uint8_t busType) {
    return busType == BUS_ISA ? ISA_PORT_DEFAULTS : MCA_PORT_DEFAULTS;
}

void LoadPortTable(uint8_t busType) {
    const PortTableEntry* defaults = StandardPortTable(busType);
    // Overwrites all eight entries, including any address set earlier in the run.
    for (uint8_t i = 0; i < PORT_COUNT; ++i) Serial.ports[i] = defaults[i];
}

void SelectPort(uint8_t port) {
    Serial.currentPort = port;
}

void LoadRegisterMap() {
    const uint8_t port = Serial.currentPort;
    // A port number of 0 or above 8 leaves the previous map in place.
    if (port == 0 || port > PORT_COUNT) return;
    const uint16_t b = Serial.ports[port - 1].baseAddress;
    auto at = [b](uint8_t offset) { return static_cast<uint16_t>(b + offset); };
    RegisterMapRecord& map = Serial.registerMap;
    map.receiveBufferPort = at(UART_RBR);
    map.transmitHoldingPort = at(UART_THR);
    map.divisorLowPort = at(UART_DLL);
    map.interruptEnablePort = at(UART_IER);
    map.divisorHighPort = at(UART_DLM);
    map.interruptIdPort = at(UART_IIR);
    map.lineControlPort = at(UART_LCR);
    map.modemControlPort = at(UART_MCR);
    map.lineStatusPort = at(UART_LSR);
    map.modemStatusPort = at(UART_MSR);
    map.scratchPort = at(UART_SCR);
}

bool AddressMayHoldUart(uint16_t base) {
    // Below 100h sit the DMA controllers, the interrupt controllers and the
    // timer: probing there would reprogram them.
    if (base < MAPPED_FIRST) return false;
    // This check has to come before the MAPPED_LAST test, because that test accepts every higher
    // base. 4220h, for example, is accepted without a table lookup.
    if (base > HIGHEST_BASE) return false;
    if (base > MAPPED_LAST) return true;
    // For base 3F0h, (3F0h - 100h) / 8 = 94, a block the map reserves, so the answer is false.
    return ReservedAddressMap[(base - MAPPED_FIRST) / BLOCK_SIZE] != RESERVED;
}
