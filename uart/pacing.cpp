#include "uart/pacing.h"

#include "pc/bios_data.h"
#include "platform/platform.h"
#include "uart/serial.h"
#include "uart/uart_regs.h"

namespace {

// Inside the stretches with interrupts disabled an access is followed by the
// recovery delay alone: those stretches stay as short as their four accesses
// allow.
uint8_t ReadQuick(uint16_t port) {
    const uint8_t value = PortIn8(port);
    RecoveryDelay();
    return value;
}

void WriteQuick(uint16_t port, uint8_t value) {
    PortOut8(port, value);
    RecoveryDelay();
}

}  // namespace

void AccessPause() {
    // Once a register set that is not a plain UART (type 5) was identified,
    // every access gets the recovery delay alone.
    if (Serial.uartSnapshot.uartType != UART_LATCH_UNSTABLE) CountingLoop(IoDelayCount);
    RecoveryDelay();
}

uint8_t ReadPaced(uint16_t port) {
    const uint8_t value = PortIn8(port);
    AccessPause();
    return value;
}

void WritePaced(uint16_t port, uint8_t value) {
    PortOut8(port, value);
    AccessPause();
}

void SaveUartState() {
    const RegisterMapRecord& r = Serial.registerMap;
    const uint8_t lcr = ReadPaced(r.lineControlPort);
    Serial.uartSnapshot.lineControl = lcr;

    DisableInterrupts();
    WriteQuick(r.lineControlPort, static_cast<uint8_t>(lcr | UART_LCR_DLAB));
    const uint8_t dlm = ReadQuick(r.divisorHighPort);
    const uint8_t dll = ReadQuick(r.divisorLowPort);
    Serial.uartSnapshot.divisor = static_cast<uint16_t>(dlm << 8 | dll);
    WriteQuick(r.lineControlPort, static_cast<uint8_t>(lcr & ~UART_LCR_DLAB));
    EnableInterrupts();

    Serial.uartSnapshot.modemControl = ReadPaced(r.modemControlPort);
    Serial.uartSnapshot.interruptEnable = ReadPaced(r.interruptEnablePort);
    // These reads belong to the save: they settle pending indications.
    ReadPaced(r.interruptIdPort);
    ReadPaced(r.modemStatusPort);
    ReadPaced(r.lineStatusPort);
    EnableInterrupts();
}

void RestoreUartState() {
    const RegisterMapRecord& r = Serial.registerMap;
    WritePaced(r.modemControlPort, Serial.uartSnapshot.modemControl);
    WritePaced(r.interruptEnablePort, Serial.uartSnapshot.interruptEnable);

    DisableInterrupts();
    WriteQuick(r.lineControlPort, UART_LCR_DLAB);
    WriteQuick(r.divisorLowPort, static_cast<uint8_t>(Serial.uartSnapshot.divisor));
    WriteQuick(r.divisorHighPort, static_cast<uint8_t>(Serial.uartSnapshot.divisor >> 8));
    PortOut8(r.lineControlPort, Serial.uartSnapshot.lineControl);  // DLAB as found
    EnableInterrupts();
    AccessPause();
}

void ClearDlab() {
    const uint8_t lcr = ReadPaced(Serial.registerMap.lineControlPort);
    WritePaced(Serial.registerMap.lineControlPort, static_cast<uint8_t>(lcr & ~UART_LCR_DLAB));
}

void WaitTicks(uint16_t n) {
    const uint16_t target = static_cast<uint16_t>(ReadBiosWord(BIOS_TICK_OFFSET) + n);
    // Equality only: when the count is reset at midnight and skips the
    // target, the wait goes on until the count reaches it again.
    while (ReadBiosWord(BIOS_TICK_OFFSET) != target) {
    }
}
