// The ports of a run and the loop of BAUDSET, UartInit, DTR and FRAMESET over
// them, with the BIOS address fallback for ports 1 to 4; the messages that
// end such a run.
#pragma once

#include <stdint.h>

#include "frame/text.h"

// The ports a run works on, in order: 1 to 8 when all ports were asked for
// (ALL_PORTS), else the one port given by number, or ADDRESS_PORT, whose
// table entry holds an address given with /Aaaa.
struct PortRange {
    uint8_t first;
    uint8_t last;
};
PortRange PortsOfRun();

// The BIOS address fallback for a port that did not answer at its table
// address: a port given by number, 1 to 4, may take the address in its BIOS
// COM word. True, with that word in `address`, when the word differs from the
// table's address; the caller then moves the port there (MovePort) and
// detects once more, and that result is final.
bool BiosFallbackAddress(uint8_t port, uint16_t& address);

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

// The messages of a program whose run ends in one fixed text for each way
// the loop ends, in PortLoopEnd's order: completion (at least one port was
// done), not detected (the one port, or every port of an all-ports run),
// must specify (the port given by an address was not detected), and the
// step's refusal.
constexpr uint8_t LOOP_ENDS = LOOP_STEP_REFUSED + 1;
using PortLoopMessages = Text[LOOP_ENDS];
// Runs the loop, shows the message of its end with the key pause and
// terminates.
[[noreturn]] void RunPortLoopWithMessages(PortStep step, const PortLoopMessages& messages);

// Shows `onePort` with the run's port number as a digit at `digitAt`, or,
// for a port given by an address of no table entry, `head`, that address in
// hexadecimal and `tail`; then the key pause.
void ShowMessageNamingThePort(Text onePort, uint16_t digitAt, Text head, Text tail);
