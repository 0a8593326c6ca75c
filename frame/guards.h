// The Ctrl-Break/Ctrl-C guards and the disk-cache suspension: what start-up
// holds still while a program works on the serial hardware, and what
// termination puts back.
#pragma once

#include <stdint.h>

#include "frame/platform.h"

constexpr uint8_t INT_BIOS_CTRL_BREAK = 0x1B;  // raised by the BIOS keyboard handler on Ctrl-Break
constexpr uint8_t INT_DOS_CTRL_C = 0x23;       // called by DOS when it notices a break

struct GuardedVector {
    uint8_t interrupt;
    FarPointer saved;  // the vector found at install time
    uint16_t handler;  // offset of the guard handler in the program's code segment
};

constexpr uint16_t GUARDED_VECTOR_COUNT = 2;

struct GuardedVectorTable {
    uint16_t count;
    GuardedVector entries[GUARDED_VECTOR_COUNT];
};

// INT 1Bh first, then INT 23h. A constant expression, so that the DOS image
// holds the table ready-made (nothing runs before the program).
constexpr GuardedVectorTable GUARDED_VECTORS_DEFAULT = {
    GUARDED_VECTOR_COUNT,
    {{INT_BIOS_CTRL_BREAK, {0, 0}, 0}, {INT_DOS_CTRL_C, {0, 0}, 0}},
};
extern GuardedVectorTable GuardedVectors;

// The DOS BREAK state found at install: 0 off, 1 on.
extern uint8_t savedBreakState;
// FLAG_SET once InstallBreakGuards has run.
extern uint8_t guardsInstalled;

// Drives C: (2) to Z: (25).
constexpr uint8_t FIRST_CACHED_DRIVE = 2;
constexpr uint8_t LAST_CACHED_DRIVE = 25;
constexpr uint8_t CACHED_DRIVE_COUNT = LAST_CACHED_DRIVE - FIRST_CACHED_DRIVE + 1;
// A drive entry with nothing saved and nothing to restore.
constexpr uint8_t DRIVE_NOT_SAVED = 0xFF;

// The SMARTDRV status byte of each drive as found at suspension, or
// DRIVE_NOT_SAVED.
extern uint8_t DriveCacheStates[CACHED_DRIVE_COUNT];
// FLAG_SET once SuspendDiskCache found a cache and ran to its end.
extern uint8_t cacheSuspended;

void InstallBreakGuards();
void RemoveBreakGuards();
void SuspendDiskCache();
void ResumeDiskCache();
