#include "uart/detect.h"

#include "frame/machine_detect.h"
#include "frame/platform.h"
#include "uart/fifo.h"
#include "uart/pacing.h"
#include "uart/port_table.h"
#include "uart/uart_regs.h"

// Reserved: 100h, 170h, 1F0h, 320h, 328h, 370h, 3B0h-3DFh and 3F0h.
const char ReservedAddressMap[96 + 1] =
    "XTTTTTTTTTTTTTXTTTTTTTTTTTTTTTXTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTXXTTTTTTTTXTTTTTTTXXXXXXTTXT";

namespace {

constexpr uint16_t MAPPED_FIRST = 0x100;
constexpr uint16_t MAPPED_LAST = 0x3FF;
constexpr uint16_t BLOCK_SIZE = 8;
constexpr uint16_t HIGHEST_BASE = 0xFFFF - (UART_REGISTER_COUNT - 1);
constexpr char RESERVED = 'X';

constexpr uint8_t LCR_TEST_DLAB = 0xAA;  // DLAB set by bit 7
constexpr uint8_t DLM_TEST = 0x55;
constexpr uint8_t LCR_TEST = 0x35;  // DLAB clear
constexpr uint8_t IER_TEST = 0x55;
constexpr uint8_t IER_TEST_READBACK = 0x05;  // bits 7-4 always read 0
constexpr uint8_t SCRATCH_TEST = 0x55;

// Divisor-latch timing test: a plain UART holds 1200h across two ticks.
constexpr uint16_t LATCH_TEST = 0x1200;
constexpr uint16_t LATCH_SECOND = 0x1232;
constexpr uint16_t LATCH_WAIT_TICKS = 2;
constexpr uint8_t SAMPLE_COUNT = 5;
constexpr uint8_t SIGNATURE[3] = {0x70, 0x82, 0x93};  // samples 3, 4 and 5

// The register tests; false at the first that fails, leaving what it wrote.
bool PassesRegisterTests() {
    const RegisterMapRecord& r = RegisterMap;
    WritePaced(r.lineControlPort, LCR_TEST_DLAB);
    if (ReadPaced(r.lineControlPort) != LCR_TEST_DLAB) return false;
    WritePaced(r.divisorHighPort, DLM_TEST);
    if (ReadPaced(r.divisorHighPort) != DLM_TEST) return false;
    WritePaced(r.lineControlPort, LCR_TEST);
    if (ReadPaced(r.lineControlPort) != LCR_TEST) return false;
    // A DOS box's virtual UART cannot be trusted to answer this one.
    if (DosBoxFlag != 0xFF) {
        WritePaced(r.interruptEnablePort, IER_TEST);
        if (ReadPaced(r.interruptEnablePort) != IER_TEST_READBACK) return false;
    }
    WritePaced(r.interruptIdPort, 0x00);  // FCR: FIFOs off
    WritePaced(r.interruptEnablePort, 0x00);
    return ReadPaced(r.interruptIdPort) == IIR_NO_INT;
}

void WriteLatchQuick(uint16_t divisor) {
    DisableInterrupts();
    PortOut8(RegisterMap.divisorLowPort, static_cast<uint8_t>(divisor));
    PortOut8(RegisterMap.divisorHighPort, static_cast<uint8_t>(divisor >> 8));
    EnableInterrupts();
}

uint16_t ReadLatchQuick() {
    DisableInterrupts();
    const uint8_t dlm = PortIn8(RegisterMap.divisorHighPort);
    const uint8_t dll = PortIn8(RegisterMap.divisorLowPort);
    EnableInterrupts();
    return static_cast<uint16_t>(dlm << 8 | dll);
}

// Code 2 or 3 from the FIFO bits, or 0 when there is no FIFO.
uint8_t FifoType() {
    uint8_t bits = ReadPaced(RegisterMap.interruptIdPort) & IIR_FIFO_MASK;
    if (bits == 0) {
        EnableFifo(FCR_TRIGGER_14);
        bits = ReadPaced(RegisterMap.interruptIdPort) & IIR_FIFO_MASK;
    }
    if (bits == IIR_FIFO_MASK) return UART_FIFO_USABLE;
    return bits == 0 ? 0 : UART_FIFO_UNUSABLE;
}

// The divisor-latch timing test, for a chip with a scratch register and no
// FIFO: a plain UART holds the latch; other register sets answer with
// receive-buffer samples.
uint8_t LatchTestType() {
    const RegisterMapRecord& r = RegisterMap;
    const uint8_t lcr = ReadPaced(r.lineControlPort);
    WritePaced(r.lineControlPort, static_cast<uint8_t>(lcr | LCR_DLAB));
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

}  // namespace

bool AddressMayHoldUart(uint16_t base) {
    // Below 100h sit the DMA controllers, the interrupt controllers and the
    // timer: probing there would reprogram them.
    if (base < MAPPED_FIRST) return false;
    if (base > HIGHEST_BASE) return false;
    if (base > MAPPED_LAST) return true;
    return ReservedAddressMap[(base - MAPPED_FIRST) / BLOCK_SIZE] != RESERVED;
}

void IdentifyUart() {
    const RegisterMapRecord& r = RegisterMap;
    WritePaced(r.scratchPort, SCRATCH_TEST);
    if (ReadPaced(r.scratchPort) != SCRATCH_TEST) {
        UartSnapshot.uartType = UART_NO_SCRATCH;
        return;
    }
    const uint8_t fifoType = FifoType();
    if (fifoType == UART_FIFO_USABLE) {
        UartSnapshot.uartType = UART_FIFO_USABLE;
        const uint8_t lcr = ReadPaced(r.lineControlPort);
        WritePaced(r.lineControlPort, static_cast<uint8_t>(lcr & ~LCR_DLAB));
        return;
    }
    if (fifoType == UART_FIFO_UNUSABLE) {
        UartSnapshot.uartType = UART_FIFO_UNUSABLE;
        return;
    }
    // Set only now, so every access of the test paused in full.
    UartSnapshot.uartType = LatchTestType();
}

bool DetectPort() {
    UartSnapshot.uartType = UART_NOT_FOUND;
    if (CurrentPort == 0 || CurrentPort > PORT_COUNT) {
        EnableInterrupts();
        return false;
    }
    LoadRegisterMap();
    if (!AddressMayHoldUart(RegisterMap.receiveBufferPort)) {
        EnableInterrupts();
        return false;
    }
    MeasureFifoTrigger();
    SaveUartState();
    if (!PassesRegisterTests()) {
        EnableInterrupts();
        return false;
    }
    IdentifyUart();
    RestoreUartState();
    return true;
}
