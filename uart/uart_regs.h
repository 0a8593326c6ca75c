// The register map of the 8250/16450/16550 UART family: each offset from the
// base address, followed by its bits.
#pragma once

#include <stdint.h>

constexpr uint8_t UART_RBR = 0;  // receive buffer (read, DLAB clear)
constexpr uint8_t UART_THR = 0;  // transmit holding (write, DLAB clear)
constexpr uint8_t UART_DLL = 0;  // divisor latch low byte (DLAB set)

constexpr uint8_t UART_IER = 1;       // interrupt enable (DLAB clear)
constexpr uint8_t UART_DLM = 1;       // divisor latch high byte (DLAB set)
constexpr uint8_t IER_RDI = 0x01;     // received data available
constexpr uint8_t IER_THRI = 0x02;    // transmit holding register empty
constexpr uint8_t IER_RLSI = 0x04;    // receiver line status
constexpr uint8_t IER_MSI = 0x08;     // modem status
constexpr uint8_t IER_UNUSED = 0xF0;  // read as 0 on the 16450/16550
constexpr uint8_t IER_NONE = 0x00;    // every interrupt source off
constexpr uint8_t IER_ALL = IER_RDI | IER_THRI | IER_RLSI | IER_MSI;

constexpr uint8_t UART_IIR = 2;        // interrupt identification (read)
constexpr uint8_t IIR_NO_INT = 0x01;   // no interrupt pending
constexpr uint8_t IIR_ID_MASK = 0x0E;  // identification of the pending interrupt
constexpr uint8_t IIR_MSI = 0x00;      // modem status
constexpr uint8_t IIR_THRI = 0x02;     // transmit holding register empty
constexpr uint8_t IIR_RDI = 0x04;      // received data available
constexpr uint8_t IIR_RLSI = 0x06;     // receiver line status
constexpr uint8_t IIR_TIMEOUT = 0x0C;  // character timeout (FIFO mode)
constexpr uint8_t IIR_RECEIVE = 0x04;  // the bit that received data and a character timeout share
constexpr uint8_t IIR_STATUS_MASK = IIR_ID_MASK | IIR_NO_INT;
constexpr uint8_t IIR_FIFO_MASK = 0xC0;  // 11: FIFOs enabled; 10 or 01: FIFO unusable

constexpr uint8_t UART_FCR = 2;  // FIFO control (write)
constexpr uint8_t FCR_ENABLE = 0x01;
constexpr uint8_t FCR_CLEAR_RCVR = 0x02;
constexpr uint8_t FCR_CLEAR_XMIT = 0x04;
constexpr uint8_t FCR_DMA_SELECT = 0x08;
constexpr uint8_t FCR_TRIGGER_MASK = 0xC0;
constexpr uint8_t FCR_TRIGGER_1 = 0x00;
constexpr uint8_t FCR_TRIGGER_4 = 0x40;
constexpr uint8_t FCR_TRIGGER_8 = 0x80;
constexpr uint8_t FCR_TRIGGER_14 = 0xC0;
constexpr uint8_t FCR_FIFOS_OFF = 0x00;
// FIFOs on with both FIFOs cleared and DMA mode 1; the trigger field is ORed in.
constexpr uint8_t FCR_ENABLE_ALL = FCR_ENABLE | FCR_CLEAR_RCVR | FCR_CLEAR_XMIT | FCR_DMA_SELECT;
// The trigger field of each receive trigger level, indexed by the level in
// bytes shifted right by 2: 1, 4, 8 and 14 bytes give 0, 1, 2 and 3.
constexpr uint8_t FCR_TRIGGER_OF_LEVEL[4] = {FCR_TRIGGER_1, FCR_TRIGGER_4, FCR_TRIGGER_8, FCR_TRIGGER_14};
constexpr uint8_t FcrTriggerBits(uint8_t levelBytes) {
    return FCR_TRIGGER_OF_LEVEL[levelBytes >> 2];
}
static_assert(FcrTriggerBits(1) == FCR_TRIGGER_1 && FcrTriggerBits(4) == FCR_TRIGGER_4 &&
                  FcrTriggerBits(8) == FCR_TRIGGER_8 && FcrTriggerBits(14) == FCR_TRIGGER_14,
              "each level to its trigger field");

constexpr uint8_t UART_LCR = 3;  // line control
constexpr uint8_t LCR_WORD_LENGTH = 0x03;
constexpr uint8_t LCR_STOP_BITS = 0x04;
constexpr uint8_t LCR_PARITY = 0x08;
constexpr uint8_t LCR_EVEN_PARITY = 0x10;
constexpr uint8_t LCR_STICK_PARITY = 0x20;
constexpr uint8_t LCR_BREAK = 0x40;
constexpr uint8_t LCR_DLAB = 0x80;  // divisor latch access
// The character format (word length, stop bits, parity) and the two control
// bits (break, divisor latch access): complementary halves of LCR.
constexpr uint8_t LCR_FORMAT_BITS =
    LCR_WORD_LENGTH | LCR_STOP_BITS | LCR_PARITY | LCR_EVEN_PARITY | LCR_STICK_PARITY;
constexpr uint8_t LCR_CONTROL_BITS = LCR_BREAK | LCR_DLAB;
static_assert((LCR_FORMAT_BITS | LCR_CONTROL_BITS) == 0xFF && (LCR_FORMAT_BITS & LCR_CONTROL_BITS) == 0,
              "the two halves cover LCR");

constexpr uint8_t UART_MCR = 4;  // modem control
constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;
constexpr uint8_t MCR_OUT1 = 0x04;
constexpr uint8_t MCR_OUT2 = 0x08;  // gates the UART's interrupt onto the bus
constexpr uint8_t MCR_LOOP = 0x10;
constexpr uint8_t MCR_UNUSED = 0xE0;

constexpr uint8_t UART_LSR = 5;  // line status
constexpr uint8_t LSR_DATA_READY = 0x01;
constexpr uint8_t LSR_OVERRUN = 0x02;
constexpr uint8_t LSR_PARITY_ERROR = 0x04;
constexpr uint8_t LSR_FRAMING_ERROR = 0x08;
constexpr uint8_t LSR_BREAK = 0x10;
constexpr uint8_t LSR_THR_EMPTY = 0x20;
constexpr uint8_t LSR_TRANSMITTER_EMPTY = 0x40;
constexpr uint8_t LSR_FIFO_ERROR = 0x80;

constexpr uint8_t UART_MSR = 6;  // modem status
constexpr uint8_t MSR_DELTA_CTS = 0x01;
constexpr uint8_t MSR_DELTA_DSR = 0x02;
constexpr uint8_t MSR_TRAILING_RI = 0x04;
constexpr uint8_t MSR_DELTA_DCD = 0x08;
constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t MSR_RI = 0x40;
constexpr uint8_t MSR_DCD = 0x80;

constexpr uint8_t UART_SCR = 7;             // scratch
constexpr uint8_t SCR_TEST_PATTERN = 0x55;  // a scratch register gives it back; a missing one does not

constexpr uint8_t UART_REGISTER_COUNT = 8;
