// The registers of the 8250/16450/16550 UART family as the simulator's UART
// model knows them, named as in the PC16550D data sheet. The simulator keeps
// this map of its own and does not share the programs' register header, so
// that a wrong bit there shows up as a program that fails on the model.
#pragma once

#include <stdint.h>

namespace sim::uart16550 {

// Register offsets from the base address.
constexpr uint8_t RBR = 0;  // Receiver Buffer Register (read, DLAB = 0)
constexpr uint8_t THR = 0;  // Transmitter Holding Register (write, DLAB = 0)
constexpr uint8_t DLL = 0;  // Divisor Latch, least significant byte (DLAB = 1)
constexpr uint8_t IER = 1;  // Interrupt Enable Register (DLAB = 0)
constexpr uint8_t DLM = 1;  // Divisor Latch, most significant byte (DLAB = 1)
constexpr uint8_t IIR = 2;  // Interrupt Identification Register (read)
constexpr uint8_t FCR = 2;  // FIFO Control Register (write)
constexpr uint8_t LCR = 3;  // Line Control Register
constexpr uint8_t MCR = 4;  // MODEM Control Register
constexpr uint8_t LSR = 5;  // Line Status Register
constexpr uint8_t MSR = 6;  // MODEM Status Register
constexpr uint8_t SCR = 7;  // Scratch Register
constexpr uint8_t REGISTER_COUNT = 8;

// IER: bits 7-4 are always 0.
constexpr uint8_t IER_ERBFI = 0x01;  // Enable Received Data Available Interrupt
constexpr uint8_t IER_ETBEI = 0x02;  // Enable Transmitter Holding Register Empty Interrupt
constexpr uint8_t IER_ELSI = 0x04;   // Enable Receiver Line Status Interrupt
constexpr uint8_t IER_EDSSI = 0x08;  // Enable MODEM Status Interrupt
constexpr uint8_t IER_IMPLEMENTED = 0x0F;

// IIR: bit 0 is 0 while an interrupt is pending; bits 3-1 identify the one
// of the highest priority; bits 7-6 are set while the FIFOs are enabled.
constexpr uint8_t IIR_NO_INTERRUPT_PENDING = 0x01;
constexpr uint8_t IIR_ID = 0x0E;
constexpr uint8_t IIR_ID_MODEM_STATUS = 0x00;
constexpr uint8_t IIR_ID_THR_EMPTY = 0x02;
constexpr uint8_t IIR_ID_RECEIVED_DATA = 0x04;
constexpr uint8_t IIR_ID_RECEIVER_LINE_STATUS = 0x06;
constexpr uint8_t IIR_ID_CHARACTER_TIMEOUT = 0x0C;
constexpr uint8_t IIR_FIFOS_ENABLED = 0xC0;
// The early 16550, whose FIFOs do not work, shows 10 in bits 7-6.
constexpr uint8_t IIR_FIFOS_UNUSABLE = 0x80;

// FCR
constexpr uint8_t FCR_FIFO_ENABLE = 0x01;
constexpr uint8_t FCR_RCVR_FIFO_RESET = 0x02;
constexpr uint8_t FCR_XMIT_FIFO_RESET = 0x04;
constexpr uint8_t FCR_DMA_MODE_SELECT = 0x08;
constexpr uint8_t FCR_RCVR_TRIGGER = 0xC0;  // 00: 1 byte, 01: 4, 10: 8, 11: 14
constexpr uint8_t FCR_RCVR_TRIGGER_1 = 0x00;
constexpr uint8_t FCR_RCVR_TRIGGER_4 = 0x40;
constexpr uint8_t FCR_RCVR_TRIGGER_8 = 0x80;
constexpr uint8_t FCR_RCVR_TRIGGER_14 = 0xC0;

// LCR
constexpr uint8_t LCR_WLS = 0x03;  // Word Length Select: 5 to 8 bits
constexpr uint8_t LCR_STB = 0x04;  // Number of Stop Bits: 2 (1.5 with 5-bit words)
constexpr uint8_t LCR_PEN = 0x08;  // Parity Enable
constexpr uint8_t LCR_EPS = 0x10;  // Even Parity Select
constexpr uint8_t LCR_STICK_PARITY = 0x20;
constexpr uint8_t LCR_SET_BREAK = 0x40;
constexpr uint8_t LCR_DLAB = 0x80;  // Divisor Latch Access Bit

// MCR: bits 7-5 are always 0.
constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;
constexpr uint8_t MCR_OUT1 = 0x04;
constexpr uint8_t MCR_OUT2 = 0x08;
constexpr uint8_t MCR_LOOP = 0x10;
constexpr uint8_t MCR_IMPLEMENTED = 0x1F;

// LSR
constexpr uint8_t LSR_DR = 0x01;    // Data Ready
constexpr uint8_t LSR_OE = 0x02;    // Overrun Error
constexpr uint8_t LSR_PE = 0x04;    // Parity Error
constexpr uint8_t LSR_FE = 0x08;    // Framing Error
constexpr uint8_t LSR_BI = 0x10;    // Break Interrupt
constexpr uint8_t LSR_THRE = 0x20;  // Transmitter Holding Register Empty
constexpr uint8_t LSR_TEMT = 0x40;  // Transmitter Empty
constexpr uint8_t LSR_ERROR_IN_RCVR_FIFO = 0x80;

// MSR: bits 3-0 are the change bits a read clears, bits 7-4 the lines.
constexpr uint8_t MSR_DCTS = 0x01;  // Delta Clear to Send
constexpr uint8_t MSR_DDSR = 0x02;  // Delta Data Set Ready
constexpr uint8_t MSR_TERI = 0x04;  // Trailing Edge Ring Indicator
constexpr uint8_t MSR_DDCD = 0x08;  // Delta Data Carrier Detect
constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t MSR_RI = 0x40;
constexpr uint8_t MSR_DCD = 0x80;
constexpr uint8_t MSR_DELTAS = MSR_DCTS | MSR_DDSR | MSR_TERI | MSR_DDCD;
constexpr uint8_t MSR_LINES = MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD;

}  // namespace sim::uart16550
