// Which hardware interrupt line the current port's UART drives, found as it
// is found on a running system: watch the lines nobody uses, make the UART
// raise its interrupt, see which line fired, twice, and put everything back.
#pragma once

#include <stdint.h>

// What FindInterruptLine gives besides an IRQ number (3 to 15).
constexpr uint8_t IRQ_LINE_NONE = 0;       // no watched line fired: no line, or OUT2 not wired
constexpr uint8_t IRQ_LINE_IN_USE = 1;     // a driver has the port or its usual line: not probed
constexpr uint8_t IRQ_LINE_UNCERTAIN = 2;  // more than one line, or not the same line twice

// Each listening for the lines lasts a whole timer tick, so the time does
// not depend on the processor's speed; a probe listens at most this often
// (latched requests, lines that fire on their own, two rounds, the last
// requests).
constexpr uint16_t IRQ_LISTEN_TICKS = 1;
constexpr uint8_t IRQ_PROBE_LISTENINGS = 5;

// Works on the current port, detected and left as found (DetectPortAsFound:
// its state as found is in the snapshot); `secondController` says whether an
// AT-class second interrupt controller is there (IRQ 8-15). Interrupts must
// be on; they are on at the end, and the interrupt controllers' masks, the
// vectors and the UART's registers are as found, with no request of the
// probe left pending or in service.
uint8_t FindInterruptLine(bool secondController);
