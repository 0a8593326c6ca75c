// The PC platform operations: everything the programs need from DOS, the BIOS
// and the x86 I/O space. Exactly one provider is linked: platform/dos/ on a
// real machine, sim/ on the simulated PC. pc/, uart/, frame/ and utilities/
// reach the machine only through these functions.
#pragma once

#include <stdint.h>

// ---- I/O space and the interrupt flag -------------------------------------

uint8_t PortIn8(uint16_t port);
void PortOut8(uint16_t port, uint8_t value);
uint16_t PortIn16(uint16_t port);
void PortOut16(uint16_t port, uint16_t value);

void DisableInterrupts();
void EnableInterrupts();

// The counting loop of the access pause: `count` iterations of an empty loop.
void CountingLoop(uint16_t count);
// The shortest pause between two I/O accesses: one short jump that empties
// the prefetch queue.
void RecoveryDelay();

// ---- BIOS data area (segment 0040h) ---------------------------------------

uint16_t ReadBiosWord(uint16_t offset);
void WriteBiosWord(uint16_t offset, uint16_t value);

// ---- Program segment prefix and environment block -------------------------

// One byte of the program segment prefix (command tail length at 80h, the
// tail from 81h on).
uint8_t ReadPspByte(uint16_t offset);
// One byte of the environment block that the word at PSP:2Ch names.
uint8_t ReadEnvironmentByte(uint16_t offset);
void WriteEnvironmentByte(uint16_t offset, uint8_t value);

// ---- DOS (INT 21h) ---------------------------------------------------------

constexpr uint16_t STDOUT_HANDLE = 1;  // standard output, open in every DOS program

// AH=40h. The result is not examined by any caller.
void DosWrite(uint16_t handle, const char* text, uint16_t length);
// AH=40h with the bytes taken from the environment block.
void DosWriteEnvironment(uint16_t handle, uint16_t offset, uint16_t length);

struct FarPointer {
    uint16_t offset;
    uint16_t segment;
};

// AH=35h / AH=25h.
FarPointer DosGetVector(uint8_t interrupt);
void DosSetVector(uint8_t interrupt, FarPointer handler);
// The program's own code segment, and the entry of the Ctrl-Break/Ctrl-C
// guard handler in it.
uint16_t CodeSegment();
uint16_t BreakGuardHandlerOffset();

// AX=3300h / AX=3301h: the extended Ctrl-C checking state, 0 off, 1 on.
uint8_t DosGetBreak();
void DosSetBreak(uint8_t state);

// ---- Hardware interrupt lines ----------------------------------------------

// Recorders exist for IRQ 3 to IRQ 15 (bit n of a set of lines = IRQ n).
// Reads the interrupt controllers' mask registers and keeps them (the
// slave's only when `candidates` has lines of it, bits 8-15: a PC without
// the slave has other hardware at its port); the lines of `candidates` that
// are masked are watched, and given back. On each watched line, from the
// lowest, a recorder is put: the line's vector is read (DOS AH=35h) and
// kept, and the recorder's set (AH=25h). A recorder is a handler in the
// program's code that sets the line's bit in the lines fired, masks the line
// at its interrupt controller (so that a level-triggered line cannot fire
// again) and ends the interrupt; it keeps every register and the flags.
uint16_t WatchLines(uint16_t candidates);
// Puts back the vectors the last WatchLines replaced (AH=25h), from the
// lowest.
void UnwatchLines();
// With interrupts off, sets the mask registers to what WatchLines kept, with
// the lines of `lines` unmasked (the slave's only if WatchLines read it);
// then interrupts on. OpenLines(0) puts the masks back as found.
void OpenLines(uint16_t lines);
// The lines whose recorders ran since the last call (bit n = IRQ n); they
// are cleared in the same step, so a line that fires meanwhile is not lost.
uint16_t TakeLinesFired();

// AH=30h: the major version number (AL).
uint8_t DosVersion();

// AH=4Ch. Never returns.
[[noreturn]] void DosExit(uint8_t code);

// ---- BIOS services ---------------------------------------------------------

// INT 16h AH=01h: true when a keystroke is waiting.
bool BiosKeyAvailable();
// INT 16h AH=00h: waits for a keystroke; AH = scan code, AL = character.
uint16_t BiosReadKey();

// The bytes of the system configuration table that INT 15h AH=C0h points at.
struct SystemConfiguration {
    uint8_t bytes[8];  // 0-1 length, 2 model, 3 submodel, 4 revision, 5 feature byte 1
};
// INT 15h AH=C0h: true (carry clear) when supported; then `table` is filled.
bool BiosSystemConfiguration(SystemConfiguration& table);
// The ROM model byte at F000:FFFE.
uint8_t ReadRomModelByte();
// INT 1Ah AH=02h: true (carry clear) when the real-time clock is running.
bool BiosReadClockTime();

// ---- INT 2Fh multiplex -----------------------------------------------------

struct MultiplexResult {
    uint16_t ax;
    uint8_t dl;
};
MultiplexResult Multiplex(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t bp);
