// What the programs learn about the machine they run on: the bus (its
// standard COM addresses differ) and whether a multitasker's DOS box
// (Windows, OS/2) stands between them and the hardware.
#pragma once

#include <stdint.h>

enum BusKind : uint8_t { BUS_ISA = 1, BUS_MICRO_CHANNEL = 2 };

// The PC layer's record: all its state, 0 at program start.
struct PcRecord {
    uint8_t busType;      // BusKind; DetectMachine sets it before anything reads it
    uint8_t multitasker;  // FLAG_SET in a Windows or OS/2 DOS box (DetectHost)
};
extern PcRecord Pc;

void DetectMachine();
void DetectHost();
// Whether IRQ 8-15 exist: the BIOS's feature byte says so, or, without its
// system configuration table, the AT's model byte.
bool HasSecondInterruptController();
