// The run-time frame's record, and the one reset of every layer's record
// that the simulated PC makes before each run (on DOS the loaded image and
// the zeroed .bss give every record its start).
#pragma once

#include <stdint.h>

#include "platform/platform.h"

struct Program;

constexpr uint8_t ALL_PORTS = 0x55;  // selectedPort: ports 1 to 8

// What the switches of the port variables and of the command line asked for.
struct CommandState {
    uint8_t envIndex;      // 0 = command line, n = variable XJVCOMn
    uint8_t selectedPort;  // 0, 1 to 8, or ALL_PORTS
    uint8_t secondPort;    // 0 or 1 to 8
    // Set with `address`: an address of 0 is a given address too (one that
    // no UART answers at), not the absence of one.
    uint8_t addressGiven;     // flag
    uint16_t address;         // an /Aaaa address not found in the port table
    uint16_t matchedAddress;  // the last /Aaaa address found in the port table
    uint8_t helpRequested;    // flag
    uint8_t switchError;      // flag
    // What the program's own switch asked for (a rate index, a format index,
    // the DTR line off); its meaning is the program's. It lasts from the
    // port variables into the command line.
    uint8_t request;
};

constexpr uint16_t SWITCH_BUFFER_SIZE = 256;

// The Ctrl-Break and Ctrl-C guards and the disk-cache suspension: what they
// found, to be put back at termination.
constexpr uint8_t GUARDED_VECTOR_COUNT = 2;
constexpr uint8_t FIRST_CACHED_DRIVE = 2;  // C:
constexpr uint8_t LAST_CACHED_DRIVE = 25;  // Z:
constexpr uint8_t CACHED_DRIVE_COUNT = LAST_CACHED_DRIVE - FIRST_CACHED_DRIVE + 1;

struct GuardRecord {
    FarPointer savedVectors[GUARDED_VECTOR_COUNT];  // INT 1Bh, then INT 23h, as found at install
    uint8_t savedBreakState;                        // DOS BREAK as found: 0 off, 1 on
    uint8_t guardsInstalled;                        // flag
    // The SMARTDRV status byte of each drive C: to Z: as found, or
    // DRIVE_NOT_SAVED; valid once cacheSuspended is set.
    uint8_t driveCacheStates[CACHED_DRIVE_COUNT];
    uint8_t cacheSuspended;  // flag
};

// Everything the frame keeps during a run; 0 at program start.
struct FrameRecord {
    const Program* program;  // the program being run
    CommandState command;
    // The text being parsed, always followed by NULs; once the switches are
    // parsed, the banner is composed in it.
    char switchBuffer[SWITCH_BUFFER_SIZE];
    GuardRecord guards;
};
extern FrameRecord Frame;

// Every layer's record back to its start: the PC's, the serial hardware
// layer's and the frame's.
void ResetProgramState();
