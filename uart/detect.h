// Whether a working UART answers at the current port's address, and which
// (the uartType codes are in uart/serial.h).
#pragma once

// Works on the current port; leaves the register map, uartType and the
// port's FIFO record set, and interrupts enabled.
bool DetectPort();
// The same, leaving the port's registers as found: the scratch register that
// identification tests is put back, what a failed register test wrote is
// undone from the state saved before the tests, and a detected port gets its
// FIFOs back at once (RestoreFifoAsFound). The FIFO record stays set, for
// the caller to show and for a later look at the same address; forgetting
// the records before termination keeps it off the ports. A modem status
// change pending when the port is found is read away first.
bool DetectPortAsFound();
void IdentifyUart();
