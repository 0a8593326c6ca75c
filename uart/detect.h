// Whether a working UART answers at the current port's address, and which
// (the uartType codes are in uart/serial.h).
#pragma once

// Works on the current port; leaves the register map, uartType and the
// port's FIFO record set, and interrupts enabled.
bool DetectPort();
// The same, leaving the port's registers as found: the scratch register that
// identification tests is put back, and what a failed register test wrote is
// undone from the state saved before the tests. (The FIFO state goes back at
// termination, from the record measured before detection.)
bool DetectPortAsFound();
void IdentifyUart();
