// Whether a working UART answers at the current port's address, and which
// (the uartType codes are in uart/serial.h).
#pragma once

// Works on the current port; leaves the register map, uartType and the
// port's FIFO record set, and interrupts enabled.
bool DetectPort();
void IdentifyUart();
