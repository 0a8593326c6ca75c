// The FIFO state of each port: measured before detection writes the FIFO
// control register (which cannot be read back), put back at termination.
#pragma once

#include <stdint.h>

#include "uart/serial.h"

// Changes of the BIOS tick the measurement waits for the trigger level.
constexpr uint8_t MEASUREMENT_TICK_BUDGET = 40;
// Passes of the measurement's interrupt drain before it gives up on a
// device that never stops reporting an interrupt.
constexpr uint8_t INTERRUPT_DRAIN_PASS_LIMIT = 64;

bool IsUnmeasured(const FifoRecord& record);
// No interrupt pending, or one other than modem status pending.
bool IirIsPlausible(uint8_t iir);

void MeasureFifoTrigger();
// Puts the port's FIFOs back as its record found them: on again at the
// measured level, or off where the record found them off or measured no
// level; nothing where the record found nothing plausible (or none was made).
// A record always belongs to the port's address of now (MovePort), which
// detection's address check passed.
void RestoreFifoOf(uint8_t port);
// RestoreFifoOf for ports 1 to 8: termination.
void RestoreFifos();
// Gives `port` (1 to 8) another address for the rest of the run. What its
// first contact changed at the old address is put back at once
// (RestoreFifoOf) and its record forgotten, so that the new address is
// measured on its first contact and nothing measured at one address is ever
// applied to another.
void MovePort(uint8_t port, uint16_t base);
// For a program that changes nothing, right after detection of the current
// port: its FIFOs as its record found them. Off when found off (the
// register tests and identification switch them); on again when found on,
// or when an early 16550's FIFO bit was found set, at the measured level,
// or at 14 bytes where none could be measured (an early 16550's cannot be
// read back); MCR ends as found, its loopback bit included. The record's
// plausibility is not asked: detection has found a UART there.
void RestoreFifoAsFound();
void EnableFifo(uint8_t triggerBits);
// Sets every record back to FIFO_UNMEASURED.
void ForgetFifoRecords();
// Forgets the records of every port number whose table address is `base`:
// termination then leaves that UART's FIFOs as they are now.
void ForgetFifoRecordsAt(uint16_t base);
