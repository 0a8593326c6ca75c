/*
 * Loads the current port's divisor latch and character format from two tables whose indexes start
 * at 1. Each function reads LCR first, so the bits it does not own keep their value.
 * MeasureTriggerLevel calls both between SaveUartState and RestoreUartState.
 */
#include "uart/line_settings.h"

#include "platform/platform.h"
#include "uart/pacing.h"
#include "uart/serial.h"
#include "uart/uart_regs.h"

// 1.8432 MHz / 16 = 115200 bit/s at divisor 1.
const uint16_t DivisorTable[RATE_INDEX_COUNT] = {
    1047,  // 110 (110.03)
    384,   // 300
    192,   // 600
    96,    // 1200
    48,    // 2400
    24,    // 4800
    16,    // 7200
    12,    // 9600
    8,     // 14400
    6,     // 19200
    3,     // 38400
    2,     // 57600
    1,     // 115200
    11,    // 10473, the FIFO measurement's rate
};

// LCR bits 0-5: word length, stop bits, parity enable, even, stick.
const uint8_t FormatTable[FORMAT_INDEX_COUNT] = {
    0x03,  // 8N1
    0x07,  // 8N2
    0x1A,  // 7E1
    0x1E,  // 7E2
    0x0A,  // 7O1
    0x0E,  // 7O2
    0x06,  // 7N2
    0x2A,  // 7M1
    0x2E,  // 7M2
    0x3A,  // 7S1
    0x3E,  // 7S2
};

bool SetLineRate(uint8_t rateIndex) {
    const RegisterMapRecord& r = Serial.registerMap;
    const uint8_t lcr = ReadPaced(r.lineControlPort);
    WritePaced(r.lineControlPort, static_cast<uint8_t>(lcr | UART_LCR_DLAB));
    // DLAB is set and cleared even for an invalid index. Only the latch is left alone.
    const bool valid = rateIndex >= 1 && rateIndex <= RATE_INDEX_COUNT;
    if (valid) {
        // Index 14 gives DivisorTable[13] = 11, and 115200 / 11 ≈ 10473 bit/s. Divisor 1047 (417h)
        // is written as low byte 17h and high byte 04h.
        const uint16_t divisor = DivisorTable[rateIndex - 1];
        WritePaced(r.divisorLowPort, static_cast<uint8_t>(divisor));
        WritePaced(r.divisorHighPort, static_cast<uint8_t>(divisor >> 8));
    }
    const uint8_t now = ReadPaced(r.lineControlPort);
    WritePaced(r.lineControlPort, static_cast<uint8_t>(now & ~UART_LCR_DLAB));
    // Interrupts end up on whatever state the caller had them in.
    EnableInterrupts();
    return valid;
}

void SetCharacterFormat(uint8_t formatIndex) {
    const uint16_t lineControlPort = Serial.registerMap.lineControlPort;
    const uint8_t lcr = ReadPaced(lineControlPort);
    // Index 3 gives 1Ah (7E1), combined with the break and DLAB bits read from LCR.
    WritePaced(lineControlPort,
               static_cast<uint8_t>(FormatTable[formatIndex - 1] | (lcr & UART_LCR_CONTROL_BITS)));
    EnableInterrupts();
}
