#include "uart/port_table.h"

#include "frame/machine_detect.h"
#include "uart/uart_regs.h"

PortTable IsaPortTable = ISA_PORT_DEFAULTS;
PortTable McaPortTable = MCA_PORT_DEFAULTS;

uint8_t CurrentPort = 0;
RegisterMapRecord RegisterMap = {};
UartSnapshotRecord UartSnapshot = {};

PortTableEntry* ActivePortTable() {
    return BusType == BUS_ISA ? IsaPortTable.entry : McaPortTable.entry;
}

void LoadRegisterMap() {
    if (CurrentPort == 0 || CurrentPort > PORT_COUNT) return;
    const uint16_t b = ActivePortTable()[CurrentPort - 1].baseAddress;
    auto at = [b](uint8_t offset) { return static_cast<uint16_t>(b + offset); };
    RegisterMap.receiveBufferPort = at(UART_RBR);
    RegisterMap.transmitHoldingPort = at(UART_THR);
    RegisterMap.divisorLowPort = at(UART_DLL);
    RegisterMap.interruptEnablePort = at(UART_IER);
    RegisterMap.divisorHighPort = at(UART_DLM);
    RegisterMap.interruptIdPort = at(UART_IIR);
    RegisterMap.lineControlPort = at(UART_LCR);
    RegisterMap.modemControlPort = at(UART_MCR);
    RegisterMap.lineStatusPort = at(UART_LSR);
    RegisterMap.modemStatusPort = at(UART_MSR);
    RegisterMap.scratchPort = at(UART_SCR);
}
