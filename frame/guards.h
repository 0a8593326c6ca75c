// The Ctrl-Break/Ctrl-C guards and the disk-cache suspension: what start-up
// holds still while a program works on the serial hardware, and what
// termination puts back (what they found is kept in Frame.guards).
#pragma once

#include <stdint.h>

#include "frame/run_state.h"

constexpr uint8_t INT_BIOS_CTRL_BREAK = 0x1B;  // raised by the BIOS keyboard handler on Ctrl-Break
constexpr uint8_t INT_DOS_CTRL_C = 0x23;       // called by DOS when it notices a break

// The guarded interrupts, in the order their vectors are swapped.
constexpr uint8_t GUARDED_INTERRUPTS[GUARDED_VECTOR_COUNT] = {INT_BIOS_CTRL_BREAK, INT_DOS_CTRL_C};

// A drive entry with nothing saved and nothing to restore.
constexpr uint8_t DRIVE_NOT_SAVED = 0xFF;

void InstallBreakGuards();
void RemoveBreakGuards();
void SuspendDiskCache();
void ResumeDiskCache();
