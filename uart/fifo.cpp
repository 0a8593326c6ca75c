#include "uart/fifo.h"

#include "pc/bios_data.h"
#include "platform/platform.h"
#include "uart/line_settings.h"
#include "uart/pacing.h"
#include "uart/port_table.h"
#include "uart/uart_regs.h"

namespace {

constexpr uint8_t NO_CLASS = 0;
// DTR and RTS on, OUT1 and OUT2 off (no interrupt reaches the processor),
// loopback on; the interrupt conditions are polled through IIR.
constexpr uint8_t MEASUREMENT_MCR = UART_MCR_DTR | UART_MCR_RTS | UART_MCR_LOOP;
constexpr uint8_t MEASUREMENT_IER = UART_IER_ALL;
constexpr uint8_t FILL_BYTE = 0x00;
// The reads around the FCR write of EnableFifo: 64 passes of three, which
// empty both 16-byte FIFOs whatever they hold.
constexpr uint8_t FIFO_WINDOW_DRAIN_PASSES = 64;

uint8_t ClassFromCount(uint8_t count) {
    if (count < 4) return 1;
    if (count < 8) return 4;
    if (count < 14) return 8;
    return 14;
}

bool LooksLikeEnabledFifo(uint8_t iir) {
    if (!IirIsPlausible(iir) || (iir & UART_IIR_FIFO_MASK) != UART_IIR_FIFO_MASK) return false;
    if (ReadPaced(Serial.registerMap.interruptEnablePort) & UART_IER_UNUSED) return false;
    return (ReadPaced(Serial.registerMap.modemControlPort) & UART_MCR_UNUSED) == 0;
}

// Reads away every pending indication until IIR shows none; false when the
// device keeps reporting one.
bool DrainInterrupts() {
    const RegisterMapRecord& r = Serial.registerMap;
    for (uint8_t pass = 0; pass < INTERRUPT_DRAIN_PASS_LIMIT; ++pass) {
        if ((ReadPaced(r.interruptIdPort) & UART_IIR_STATUS_MASK) == UART_IIR_NO_INT) return true;
        ReadPaced(r.receiveBufferPort);
        ReadPaced(r.lineStatusPort);
        ReadPaced(r.modemStatusPort);
    }
    return false;
}

// In loopback every byte sent comes back into the receive FIFO; each
// transmitter-empty indication lets one more byte go, and the received-data
// indication comes when the FIFO reaches its trigger level.
uint8_t CountToTriggerLevel() {
    const RegisterMapRecord& r = Serial.registerMap;
    uint16_t lastTick = ReadBiosWord(BIOS_TICK_OFFSET);
    uint8_t budget = MEASUREMENT_TICK_BUDGET;
    uint8_t count = 0;
    for (;;) {
        ++count;
        WritePaced(r.transmitHoldingPort, FILL_BYTE);
        for (;;) {
            const uint16_t tick = ReadBiosWord(BIOS_TICK_OFFSET);
            if (tick != lastTick) {
                lastTick = tick;
                if (--budget == 0) return NO_CLASS;
            }
            const uint8_t id = ReadPaced(r.interruptIdPort) & UART_IIR_STATUS_MASK;
            if (id == UART_IIR_MSI) {
                ReadPaced(r.modemStatusPort);
                continue;
            }
            if (id & UART_IIR_NO_INT) continue;
            if (id == UART_IIR_RLSI) {
                ReadPaced(r.modemStatusPort);
                return ClassFromCount(count);
            }
            if (id & UART_IIR_RECEIVE) return ClassFromCount(count);
            break;  // transmitter empty: send the next byte
        }
    }
}

uint8_t MeasureTriggerLevel() {
    const RegisterMapRecord& r = Serial.registerMap;
    SaveUartState();
    SetLineRate(MEASUREMENT_RATE_INDEX);
    SetCharacterFormat(FORMAT_8N1);
    WritePaced(r.modemControlPort, MEASUREMENT_MCR);
    WritePaced(r.interruptEnablePort, MEASUREMENT_IER);
    const uint8_t triggerClass = DrainInterrupts() ? CountToTriggerLevel() : NO_CLASS;
    RestoreUartState();  // FCR is not touched: the FIFOs stay as found
    return triggerClass;
}

void DrainFifoReads() {
    const RegisterMapRecord& r = Serial.registerMap;
    for (uint8_t i = 0; i < FIFO_WINDOW_DRAIN_PASSES; ++i) {
        ReadPaced(r.modemStatusPort);
        ReadPaced(r.lineStatusPort);
        ReadPaced(r.receiveBufferPort);
    }
}

// The record of another port number already measured at the current port's
// address, or nullptr. That measurement saw the FIFO before any detection
// wrote FCR; measuring again would find what identification left (FIFOs on
// at trigger 14), and termination would put that back last.
const FifoRecord* RecordOfSameAddress() {
    for (uint8_t n = 1; n <= PORT_COUNT; ++n) {
        if (n == Serial.currentPort || IsUnmeasured(Serial.fifoRecords[n - 1])) continue;
        if (PortAddress(n) == Serial.registerMap.receiveBufferPort) return &Serial.fifoRecords[n - 1];
    }
    return nullptr;
}

}  // namespace

bool IsUnmeasured(const FifoRecord& record) {
    return record.triggerClass == FIFO_UNMEASURED.triggerClass &&
           record.iirAtMeasurement == FIFO_UNMEASURED.iirAtMeasurement;
}

bool IirIsPlausible(uint8_t iir) {
    const bool pending = (iir & UART_IIR_NO_INT) == 0;
    const bool modemStatus = (iir & UART_IIR_ID_MASK) == UART_IIR_MSI;
    return pending ? !modemStatus : modemStatus;
}

void MeasureFifoTrigger() {
    FifoRecord& record = Serial.fifoRecords[Serial.currentPort - 1];
    if (!IsUnmeasured(record)) return;
    if (const FifoRecord* same = RecordOfSameAddress()) {
        record = *same;
        return;
    }
    const uint8_t iir = ReadPaced(Serial.registerMap.interruptIdPort);
    const uint8_t triggerClass = LooksLikeEnabledFifo(iir) ? MeasureTriggerLevel() : NO_CLASS;
    record = FifoRecord{triggerClass, iir};
}

void RestoreFifoOf(uint8_t port) {
    const FifoRecord record = Serial.fifoRecords[port - 1];
    if (!IirIsPlausible(record.iirAtMeasurement)) return;
    SelectPort(port);
    LoadRegisterMap();
    const RegisterMapRecord& r = Serial.registerMap;
    WritePaced(r.interruptIdPort, UART_FCR_FIFOS_OFF);
    if ((record.iirAtMeasurement & UART_IIR_FIFO_MASK) == UART_IIR_FIFO_MASK &&
        record.triggerClass != NO_CLASS) {
        EnableFifo(FcrTriggerBits(record.triggerClass));
    } else {
        ReadPaced(r.modemStatusPort);
        ReadPaced(r.lineStatusPort);
    }
}

void RestoreFifos() {
    for (uint8_t n = 1; n <= PORT_COUNT; ++n) RestoreFifoOf(n);
}

void MovePort(uint8_t port, uint16_t base) {
    RestoreFifoOf(port);
    Serial.fifoRecords[port - 1] = FIFO_UNMEASURED;
    Serial.ports[port - 1].baseAddress = base;
}

void RestoreFifoAsFound() {
    const RegisterMapRecord& r = Serial.registerMap;
    const FifoRecord record = Serial.fifoRecords[Serial.currentPort - 1];
    const uint8_t fifoBits = record.iirAtMeasurement & UART_IIR_FIFO_MASK;
    WritePaced(r.interruptIdPort, UART_FCR_FIFOS_OFF);
    if (fifoBits == 0) {
        ReadPaced(r.modemStatusPort);
        ReadPaced(r.lineStatusPort);
        return;
    }
    const bool measured = fifoBits == UART_IIR_FIFO_MASK && record.triggerClass != NO_CLASS;
    const uint8_t mcr = ReadPaced(r.modemControlPort);
    EnableFifo(measured ? FcrTriggerBits(record.triggerClass) : UART_FCR_TRIGGER_14);
    WritePaced(r.modemControlPort, mcr);
    // Leaving loopback changes the modem status lines as the UART sees them:
    // the changes are read away, so that no modem status interrupt is left
    // pending that was not (detection read away any that was).
    ReadPaced(r.modemStatusPort);
}

void EnableFifo(uint8_t triggerBits) {
    const RegisterMapRecord& r = Serial.registerMap;
    const uint8_t mcr = ReadPaced(r.modemControlPort);
    WritePaced(r.modemControlPort, static_cast<uint8_t>(mcr | UART_MCR_LOOP));
    DrainFifoReads();
    WritePaced(r.interruptIdPort, static_cast<uint8_t>(triggerBits | UART_FCR_ENABLE_ALL));
    DrainFifoReads();
    const uint8_t after = ReadPaced(r.modemControlPort);
    WritePaced(r.modemControlPort, static_cast<uint8_t>(after & ~UART_MCR_LOOP));
}

void ForgetFifoRecords() {
    for (FifoRecord& record : Serial.fifoRecords) record = FIFO_UNMEASURED;
}

void ForgetFifoRecordsAt(uint16_t base) {
    for (uint8_t n = 1; n <= PORT_COUNT; ++n) {
        if (PortAddress(n) == base) Serial.fifoRecords[n - 1] = FIFO_UNMEASURED;
    }
}
