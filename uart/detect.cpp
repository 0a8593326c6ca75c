#include "uart/detect.h"

#include "pc/flags.h"
#include "pc/machine.h"
#include "platform/platform.h"
#include "uart/fifo.h"
#include "uart/pacing.h"
#include "uart/port_table.h"
#include "uart/serial.h"
#include "uart/uart_regs.h"

const char UartTypeNames[(UART_LATCH_SIGNATURE + 1) * UART_TYPE_NAME_SIZE + 1] =
    "8250\0\0"  // UART_NO_SCRATCH
    "16450\0"   // UART_NO_FIFO
    "16550\0"   // UART_FIFO_UNUSABLE
    "16550A"    // UART_FIFO_USABLE
    "-\0\0\0\0\0"
    "type 5"   // UART_LATCH_UNSTABLE
    "type 6";  // UART_LATCH_SIGNATURE

namespace {

constexpr uint8_t LCR_TEST_DLAB = 0xAA;  // DLAB set by bit 7
constexpr uint8_t DLM_TEST = 0x55;
constexpr uint8_t LCR_TEST = 0x35;  // DLAB clear
constexpr uint8_t IER_TEST = 0x55;
constexpr uint8_t IER_TEST_READBACK = 0x05;  // bits 7-4 always read 0

// Divisor-latch timing test: a plain UART holds 1200h across two ticks.
constexpr uint16_t LATCH_TEST = 0x1200;
constexpr uint16_t LATCH_SECOND = 0x1232;
constexpr uint8_t SAMPLE_COUNT = 5;
// One wait with 1200h in the latch, one with 1232h, one before each sample.
static_assert(LATCH_TEST_MAX_WAITS == 2 + SAMPLE_COUNT, "the waits of the latch test");
constexpr uint8_t SIGNATURE[3] = {0x70, 0x82, 0x93};  // samples 3, 4 and 5

// The register tests; false at the first that fails, leaving what it wrote.
bool PassesRegisterTests(HostCheck when) {
    const RegisterMapRecord& r = Serial.registerMap;
    WritePaced(r.lineControlPort, LCR_TEST_DLAB);
    if (ReadPaced(r.lineControlPort) != LCR_TEST_DLAB) return false;
    WritePaced(r.divisorHighPort, DLM_TEST);
    if (ReadPaced(r.divisorHighPort) != DLM_TEST) return false;
    WritePaced(r.lineControlPort, LCR_TEST);
    if (ReadPaced(r.lineControlPort) != LCR_TEST) return false;
    if (when == BEFORE_HOST_CHECK || !IsSet(Pc.multitasker)) {
        WritePaced(r.interruptEnablePort, IER_TEST);
        if (ReadPaced(r.interruptEnablePort) != IER_TEST_READBACK) return false;
    }
    WritePaced(r.interruptIdPort, UART_FCR_FIFOS_OFF);
    WritePaced(r.interruptEnablePort, UART_IER_NONE);
    return ReadPaced(r.interruptIdPort) == UART_IIR_NO_INT;
}

void WriteLatchQuick(uint16_t divisor) {
    DisableInterrupts();
    PortOut8(Serial.registerMap.divisorLowPort, static_cast<uint8_t>(divisor));
    PortOut8(Serial.registerMap.divisorHighPort, static_cast<uint8_t>(divisor >> 8));
    EnableInterrupts();
}

uint16_t ReadLatchQuick() {
    DisableInterrupts();
    const uint8_t dlm = PortIn8(Serial.registerMap.divisorHighPort);
    const uint8_t dll = PortIn8(Serial.registerMap.divisorLowPort);
    EnableInterrupts();
    return static_cast<uint16_t>(dlm << 8 | dll);
}

// Code 2 or 3 from the FIFO bits, or 0 when there is no FIFO.
uint8_t FifoType() {
    uint8_t bits = ReadPaced(Serial.registerMap.interruptIdPort) & UART_IIR_FIFO_MASK;
    if (bits == 0) {
        EnableFifo(UART_FCR_TRIGGER_14);
        bits = ReadPaced(Serial.registerMap.interruptIdPort) & UART_IIR_FIFO_MASK;
    }
    if (bits == UART_IIR_FIFO_MASK) return UART_FIFO_USABLE;
    return bits == 0 ? 0 : UART_FIFO_UNUSABLE;
}

// The divisor-latch timing test, for a chip with a scratch register and no
// FIFO: a plain UART holds the latch; other register sets answer with
// receive-buffer samples.
uint8_t LatchTestType() {
    const RegisterMapRecord& r = Serial.registerMap;
    const uint8_t lcr = ReadPaced(r.lineControlPort);
    WritePaced(r.lineControlPort, static_cast<uint8_t>(lcr | UART_LCR_DLAB));
    WriteLatchQuick(LATCH_TEST);
    WaitTicks(LATCH_WAIT_TICKS);
    const uint16_t latch = ReadLatchQuick();
    if (latch == LATCH_TEST) {
        AccessPause();
        ClearDlab();
        return UART_NO_FIFO;
    }
    const uint8_t v = static_cast<uint8_t>(latch);  // DLL as read back
    WriteLatchQuick(LATCH_SECOND);
    WaitTicks(LATCH_WAIT_TICKS);
    ReadLatchQuick();
    ClearDlab();
    uint8_t sample[SAMPLE_COUNT];
    for (uint8_t i = 0; i < SAMPLE_COUNT; ++i) {
        WaitTicks(LATCH_WAIT_TICKS);
        sample[i] = ReadPaced(r.receiveBufferPort);
    }
    if (sample[1] != v || (sample[2] == v && sample[3] == v && sample[4] == v)) {
        AccessPause();
        ClearDlab();
        return UART_NO_FIFO;
    }
    if (sample[2] == SIGNATURE[0] && sample[3] == SIGNATURE[1] && sample[4] == SIGNATURE[2]) {
        ClearDlab();
        return UART_LATCH_SIGNATURE;
    }
    ClearDlab();
    PortIn8(r.receiveBufferPort);
    return UART_LATCH_UNSTABLE;
}

void IdentifyUart() {
    const RegisterMapRecord& r = Serial.registerMap;
    WritePaced(r.scratchPort, UART_SCR_TEST_PATTERN);
    if (ReadPaced(r.scratchPort) != UART_SCR_TEST_PATTERN) {
        Serial.uartSnapshot.uartType = UART_NO_SCRATCH;
        return;
    }
    const uint8_t fifoType = FifoType();
    if (fifoType == UART_FIFO_USABLE) {
        Serial.uartSnapshot.uartType = UART_FIFO_USABLE;
        const uint8_t lcr = ReadPaced(r.lineControlPort);
        WritePaced(r.lineControlPort, static_cast<uint8_t>(lcr & ~UART_LCR_DLAB));
        return;
    }
    if (fifoType == UART_FIFO_UNUSABLE) {
        Serial.uartSnapshot.uartType = UART_FIFO_UNUSABLE;
        return;
    }
    // Set only now, so every access of the test paused in full.
    Serial.uartSnapshot.uartType = LatchTestType();
}

}  // namespace

bool DetectPortAsFound() {
    const uint8_t port = Serial.currentPort;
    if (port == 0 || port > PORT_COUNT || !AddressMayHoldUart(Serial.ports[port - 1].baseAddress)) {
        return DetectPort();  // refused without any access
    }
    LoadRegisterMap();
    // A modem status change pending from before shows in IIR as that
    // interrupt, and the FIFO measurement would take the port for no UART
    // and measure no level; reading MSR clears it, as detection would.
    ReadPaced(Serial.registerMap.modemStatusPort);
    const uint16_t scratchPort = Serial.registerMap.scratchPort;
    const uint8_t scratch = ReadPaced(scratchPort);
    const bool detected = DetectPort();
    if (detected) {
        RestoreFifoAsFound();
    } else {
        RestoreUartState();
    }
    WritePaced(scratchPort, scratch);
    return detected;
}

bool DetectPort(HostCheck when) {
    Serial.uartSnapshot.uartType = UART_NOT_FOUND;
    if (Serial.currentPort == 0 || Serial.currentPort > PORT_COUNT) {
        EnableInterrupts();
        return false;
    }
    LoadRegisterMap();
    if (!AddressMayHoldUart(Serial.registerMap.receiveBufferPort)) {
        EnableInterrupts();
        return false;
    }
    MeasureFifoTrigger();
    SaveUartState();
    if (!PassesRegisterTests(when)) {
        EnableInterrupts();
        return false;
    }
    IdentifyUart();
    RestoreUartState();
    return true;
}
