// The loop of BAUDSET, UartInit, DTR and FRAMESET over one port or ports 1
// to 8, with the BIOS address fallback for ports 1 to 4.
#pragma once

#include <stdint.h>

enum PortLoopEnd : uint8_t {
    LOOP_COMPLETED,     // every port of the run was done or, in an all-ports run, skipped
    LOOP_NOT_DETECTED,  // the one port of the run was not detected
    LOOP_MUST_SPECIFY,  // the port given by an address was not detected
    LOOP_STEP_REFUSED,  // the program's step ended the run (no rate, no format)
};

// The program's own step for the detected current port (its register map
// loaded); false ends the run.
using PortStep = bool (*)();

// Runs the step on every detected port of the run; `portsDone` counts the
// ports the step was applied to.
PortLoopEnd RunPortLoop(PortStep step, uint8_t& portsDone);

// When the port's table address did not answer: takes the address from its
// BIOS COM word, if that differs, and detects once more.
bool DetectAtBiosAddress(uint8_t port);
