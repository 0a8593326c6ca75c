// Whether a working UART answers at the current port's address, and which
// (the uartType codes are in uart/serial.h).
#pragma once

#include <stdint.h>

#include "uart/serial.h"

// Where a detection stands in the run: after the host detection (DetectHost,
// in the programs that make it), a DOS box found there leaves out the
// interrupt enable test, whose answer a DOS box's virtual UART cannot be
// trusted to give; before it (start-up's COM4 probe) no DOS box is known and
// the test is made.
enum HostCheck : uint8_t { AFTER_HOST_CHECK, BEFORE_HOST_CHECK };

// Works on the current port; leaves the register map, uartType and the
// port's FIFO record set, and interrupts enabled.
bool DetectPort(HostCheck when = AFTER_HOST_CHECK);
// The same, leaving the port's registers as found: the scratch register that
// identification tests is put back, what a failed register test wrote is
// undone from the state saved before the tests, and a detected port gets its
// FIFOs back at once (RestoreFifoAsFound). The FIFO record stays set, for
// the caller to show and for a later look at the same address; forgetting
// the records before termination keeps it off the ports. A modem status
// change pending when the port is found is read away first.
bool DetectPortAsFound();

// Identification's divisor-latch test, for a chip with a scratch register
// and no FIFO, waits LATCH_WAIT_TICKS ticks at a time: once for a latch that
// holds, LATCH_TEST_MAX_WAITS times for one that does not.
constexpr uint16_t LATCH_WAIT_TICKS = 2;
constexpr uint8_t LATCH_TEST_MAX_WAITS = 7;

// What a user calls the chip of each uartType code 0 to 6, each name padded
// with NULs to UART_TYPE_NAME_SIZE characters (code 4 never arises).
constexpr uint8_t UART_TYPE_NAME_SIZE = 6;
extern const char UartTypeNames[(UART_LATCH_SIGNATURE + 1) * UART_TYPE_NAME_SIZE + 1];
