// Port numbers, their base addresses and the register addresses of the
// current port; the one saved UART state; the BIOS COM address words.
#pragma once

#include <stdint.h>

constexpr uint8_t PORT_COUNT = 8;
constexpr uint8_t BIOS_COM_SLOTS = 4;

struct PortTableEntry {
    uint16_t baseAddress;  // 0: no address known
};

// Entry n - 1 belongs to port number n.
struct PortTable {
    PortTableEntry entry[PORT_COUNT];
};

// The defaults every run starts from.
constexpr PortTable ISA_PORT_DEFAULTS = {{
    {0x03F8},
    {0x02F8},
    {0x03E8},
    {0x02E8},
    {0},
    {0},
    {0},
    {0},
}};
constexpr PortTable MCA_PORT_DEFAULTS = {{
    {0x03F8},
    {0x02F8},
    {0x3220},
    {0x3228},
    {0x4220},
    {0x4228},
    {0x5220},
    {0x5228},
}};

extern PortTable IsaPortTable;
extern PortTable McaPortTable;

// The table that BusType chooses, chosen afresh at every use.
PortTableEntry* ActivePortTable();

extern uint8_t CurrentPort;

struct RegisterMapRecord {
    uint16_t receiveBufferPort;  // also the base address of the current port
    uint16_t transmitHoldingPort;
    uint16_t interruptEnablePort;
    uint16_t interruptIdPort;  // IIR when read, FCR when written
    uint16_t lineControlPort;
    uint16_t modemControlPort;
    uint16_t lineStatusPort;
    uint16_t modemStatusPort;
    uint16_t scratchPort;
    uint16_t divisorLowPort;
    uint16_t divisorHighPort;
};
extern RegisterMapRecord RegisterMap;

struct UartSnapshotRecord {
    uint8_t uartType;
    uint16_t divisor;
    uint8_t lineControl;
    uint8_t modemControl;
    uint8_t interruptEnable;
};
extern UartSnapshotRecord UartSnapshot;

// Builds RegisterMap from CurrentPort's entry of the active table.
void LoadRegisterMap();

// Offset in the BIOS data area of the COM address word of slot 1 to 4.
constexpr uint16_t BiosComOffset(uint8_t slot) {
    return static_cast<uint16_t>(2 * (slot - 1));
}
