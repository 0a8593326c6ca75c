// The register map of the 8250/16450/16550 UART family: each offset from the
// base address, followed by its bits.
#pragma once

#include <stdint.h>

constexpr uint8_t UART_RBR = 0;  // receive buffer (read, DLAB clear)
constexpr uint8_t UART_THR = 0;  // transmit holding (write, DLAB clear)
constexpr uint8_t UART_DLL = 0;  // divisor latch low byte (DLAB set)

constexpr uint8_t UART_IER = 1;            // interrupt enable (DLAB clear)
constexpr uint8_t UART_DLM = 1;            // divisor latch high byte (DLAB set)
constexpr uint8_t UART_IER_RDI = 0x01;     // received data available
constexpr uint8_t UART_IER_THRI = 0x02;    // transmit holding register empty
constexpr uint8_t UART_IER_RLSI = 0x04;    // receiver line status
constexpr uint8_t UART_IER_MSI = 0x08;     // modem status
constexpr uint8_t UART_IER_UNUSED = 0xF0;  // read as 0 on the 16450/16550
constexpr uint8_t UART_IER_NONE = 0x00;    // every interrupt source off
constexpr uint8_t UART_IER_ALL = UART_IER_RDI | UART_IER_THRI | UART_IER_RLSI | UART_IER_MSI;

constexpr uint8_t UART_IIR = 2;             // interrupt identification (read)
constexpr uint8_t UART_IIR_NO_INT = 0x01;   // no interrupt pending
constexpr uint8_t UART_IIR_ID_MASK = 0x0E;  // identification of the pending interrupt
constexpr uint8_t UART_IIR_MSI = 0x00;      // modem status
constexpr uint8_t UART_IIR_THRI = 0x02;     // transmit holding register empty
constexpr uint8_t UART_IIR_RDI = 0x04;      // received data available
constexpr uint8_t UART_IIR_RLSI = 0x06;     // receiver line status
constexpr uint8_t UART_IIR_TIMEOUT = 0x0C;  // character timeout (FIFO mode)
constexpr uint8_t UART_IIR_RECEIVE = 0x04;  // the bit that received data and a character timeout share
constexpr uint8_t UART_IIR_STATUS_MASK = UART_IIR_ID_MASK | UART_IIR_NO_INT;
constexpr uint8_t UART_IIR_FIFO_MASK = 0xC0;  // 11: FIFOs enabled; 10 or 01: FIFO unusable

constexpr uint8_t UART_FCR = 2;  // FIFO control (write)
constexpr uint8_t UART_FCR_ENABLE = 0x01;
constexpr uint8_t UART_FCR_CLEAR_RCVR = 0x02;
constexpr uint8_t UART_FCR_CLEAR_XMIT = 0x04;
constexpr uint8_t UART_FCR_DMA_SELECT = 0x08;
constexpr uint8_t UART_FCR_TRIGGER_MASK = 0xC0;
constexpr uint8_t UART_FCR_TRIGGER_1 = 0x00;
constexpr uint8_t UART_FCR_TRIGGER_4 = 0x40;
constexpr uint8_t UART_FCR_TRIGGER_8 = 0x80;
constexpr uint8_t UART_FCR_TRIGGER_14 = 0xC0;
constexpr uint8_t UART_FCR_FIFOS_OFF = 0x00;
// FIFOs on with both FIFOs cleared and DMA mode 1; the trigger field is ORed in.
constexpr uint8_t UART_FCR_ENABLE_ALL =
    UART_FCR_ENABLE | UART_FCR_CLEAR_RCVR | UART_FCR_CLEAR_XMIT | UART_FCR_DMA_SELECT;
// The trigger field of each receive trigger level, indexed by the level in
// bytes shifted right by 2: 1, 4, 8 and 14 bytes give 0, 1, 2 and 3.
constexpr uint8_t UART_FCR_TRIGGER_OF_LEVEL[4] = {UART_FCR_TRIGGER_1, UART_FCR_TRIGGER_4, UART_FCR_TRIGGER_8,
                                                  UART_FCR_TRIGGER_14};
constexpr uint8_t FcrTriggerBits(uint8_t levelBytes) {
    return UART_FCR_TRIGGER_OF_LEVEL[levelBytes >> 2];
}
static_assert(FcrTriggerBits(1) == UART_FCR_TRIGGER_1 && FcrTriggerBits(4) == UART_FCR_TRIGGER_4 &&
                  FcrTriggerBits(8) == UART_FCR_TRIGGER_8 && FcrTriggerBits(14) == UART_FCR_TRIGGER_14,
              "each level to its trigger field");

constexpr uint8_t UART_LCR = 3;  // line control
constexpr uint8_t UART_LCR_WORD_LENGTH = 0x03;
constexpr uint8_t UART_LCR_STOP_BITS = 0x04;
constexpr uint8_t UART_LCR_PARITY = 0x08;
constexpr uint8_t UART_LCR_EVEN_PARITY = 0x10;
constexpr uint8_t UART_LCR_STICK_PARITY = 0x20;
constexpr uint8_t UART_LCR_BREAK = 0x40;
constexpr uint8_t UART_LCR_DLAB = 0x80;  // divisor latch access
// The character format (word length, stop bits, parity) and the two control
// bits (break, divisor latch access): complementary halves of LCR.
constexpr uint8_t UART_LCR_FORMAT_BITS = UART_LCR_WORD_LENGTH | UART_LCR_STOP_BITS | UART_LCR_PARITY |
                                         UART_LCR_EVEN_PARITY | UART_LCR_STICK_PARITY;
constexpr uint8_t UART_LCR_CONTROL_BITS = UART_LCR_BREAK | UART_LCR_DLAB;
static_assert((UART_LCR_FORMAT_BITS | UART_LCR_CONTROL_BITS) == 0xFF &&
                  (UART_LCR_FORMAT_BITS & UART_LCR_CONTROL_BITS) == 0,
              "the two halves cover LCR");

constexpr uint8_t UART_MCR = 4;  // modem control
constexpr uint8_t UART_MCR_DTR = 0x01;
constexpr uint8_t UART_MCR_RTS = 0x02;
constexpr uint8_t UART_MCR_OUT1 = 0x04;
constexpr uint8_t UART_MCR_OUT2 = 0x08;  // gates the UART's interrupt onto the bus
constexpr uint8_t UART_MCR_LOOP = 0x10;
constexpr uint8_t UART_MCR_UNUSED = 0xE0;

constexpr uint8_t UART_LSR = 5;  // line status
constexpr uint8_t UART_LSR_DATA_READY = 0x01;
constexpr uint8_t UART_LSR_OVERRUN = 0x02;
constexpr uint8_t UART_LSR_PARITY_ERROR = 0x04;
constexpr uint8_t UART_LSR_FRAMING_ERROR = 0x08;
constexpr uint8_t UART_LSR_BREAK = 0x10;
constexpr uint8_t UART_LSR_THR_EMPTY = 0x20;
constexpr uint8_t UART_LSR_TRANSMITTER_EMPTY = 0x40;
constexpr uint8_t UART_LSR_FIFO_ERROR = 0x80;

constexpr uint8_t UART_MSR = 6;  // modem status
constexpr uint8_t UART_MSR_DELTA_CTS = 0x01;
constexpr uint8_t UART_MSR_DELTA_DSR = 0x02;
constexpr uint8_t UART_MSR_TRAILING_RI = 0x04;
constexpr uint8_t UART_MSR_DELTA_DCD = 0x08;
constexpr uint8_t UART_MSR_CTS = 0x10;
constexpr uint8_t UART_MSR_DSR = 0x20;
constexpr uint8_t UART_MSR_RI = 0x40;
constexpr uint8_t UART_MSR_DCD = 0x80;

constexpr uint8_t UART_SCR = 7;                  // scratch
constexpr uint8_t UART_SCR_TEST_PATTERN = 0x55;  // a scratch register gives it back; a missing one does not

constexpr uint8_t UART_REGISTER_COUNT = 8;
