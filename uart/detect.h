// Whether a working UART answers at the current port's address, and which.
#pragma once

#include <stdint.h>

// uartType codes.
constexpr uint8_t UART_NOT_FOUND = 0xFF;
constexpr uint8_t UART_NO_SCRATCH = 0;       // as on an 8250
constexpr uint8_t UART_NO_FIFO = 1;          // as on a 16450 or 8250A
constexpr uint8_t UART_FIFO_UNUSABLE = 2;    // as on a 16550
constexpr uint8_t UART_FIFO_USABLE = 3;      // as on a 16550A
constexpr uint8_t UART_LATCH_UNSTABLE = 5;   // not a plain UART
constexpr uint8_t UART_LATCH_SIGNATURE = 6;  // the same kind, with a known answer

// One character per block of eight addresses from 100h to 3FFh; 'X' marks
// a block reserved for other devices.
extern const char ReservedAddressMap[96 + 1];

// False for a base where no UART may be probed: 0, the system board's
// addresses below 100h, reserved blocks, and bases whose eight registers
// would wrap past FFFFh.
bool AddressMayHoldUart(uint16_t base);

// Works on CurrentPort; leaves RegisterMap, uartType and the port's FIFO
// record set, and interrupts enabled.
bool DetectPort();
void IdentifyUart();
