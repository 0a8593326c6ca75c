// Port numbers and their base addresses: the standard tables of the two
// buses, the port the layer works on and its register addresses, and the
// addresses where no UART may be probed.
#pragma once

#include <stdint.h>

#include "uart/serial.h"

// The standard base addresses of ports 1 to 8 on each bus.
constexpr PortTableEntry ISA_PORT_DEFAULTS[PORT_COUNT] = {
    {0x03F8}, {0x02F8}, {0x03E8}, {0x02E8}, {0}, {0}, {0}, {0},
};
constexpr PortTableEntry MCA_PORT_DEFAULTS[PORT_COUNT] = {
    {0x03F8}, {0x02F8}, {0x3220}, {0x3228}, {0x4220}, {0x4228}, {0x5220}, {0x5228},
};

// The standard addresses of ports 1 to 8 on the bus of that type: the ISA
// table for BUS_ISA, the Micro Channel one for any other value.
const PortTableEntry* StandardPortTable(uint8_t busType);

// Starts the run's port table with the standard addresses of the bus.
void LoadPortTable(uint8_t busType);

// The address the run's table holds for `port` (1 to 8). Only the layer
// changes it (LoadPortTable, MovePort).
inline uint16_t PortAddress(uint8_t port) {
    return Serial.ports[port - 1].baseAddress;
}

// Makes `port` (1 to 8) the port the layer works on.
void SelectPort(uint8_t port);

// Builds the register map from the current port's entry of the table.
void LoadRegisterMap();

// One character per block of eight addresses from 100h to 3FFh; 'X' marks
// a block reserved for other devices.
extern const char ReservedAddressMap[96 + 1];

// False for a base where no UART may be probed: 0, the system board's
// addresses below 100h, reserved blocks, and bases whose eight registers
// would wrap past FFFFh.
bool AddressMayHoldUart(uint16_t base);
