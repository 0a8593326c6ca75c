// The FIFO state of each port: measured before detection writes the FIFO
// control register (which cannot be read back), put back at termination.
#pragma once

#include <stdint.h>

#include "uart/serial.h"

// Changes of the BIOS tick the measurement waits for the trigger level.
constexpr uint8_t MEASUREMENT_TICK_BUDGET = 40;
// Passes of the interrupt drain before the measurement gives up on a device
// that never stops reporting an interrupt.
constexpr uint8_t DRAIN_PASS_LIMIT = 64;

bool IsUnmeasured(const FifoRecord& record);
// No interrupt pending, or one other than modem status pending.
bool IirIsPlausible(uint8_t iir);

void MeasureFifoTrigger();
// Termination: each measured port's FIFOs on again at the measured trigger
// level when they were found on and a level was measured, off otherwise
// (an early 16550's FIFO bit, which shows the FIFOs unusable, included).
void RestoreFifos();
// The same for a program that promises to change nothing: FIFOs found on
// (or an early 16550's bit found set) go back on, at the measured level, or
// at 14 bytes where no level could be measured (an early 16550's cannot be
// read back), and MCR ends as found.
void RestoreFifosAsFound();
void EnableFifo(uint8_t triggerBits);
// Sets every record back to FIFO_UNMEASURED.
void ForgetFifoRecords();
// Forgets the records of every port number whose table address is `base`:
// termination then leaves that UART's FIFOs as they are now.
void ForgetFifoRecordsAt(uint16_t base);
// Before a port is probed at another address: a record that found nothing
// plausible at the old address is dropped so the new address gets measured.
void ForgetImplausibleFifoRecord(uint8_t port);
