// The bus type of the machine and whether the program runs in a DOS box.
#pragma once

#include <stdint.h>

enum BusKind : uint8_t { BUS_ISA = 1, BUS_MICRO_CHANNEL = 2 };

extern uint8_t BusType;
// Set (FLAG_SET) in an OS/2 or Windows DOS box.
extern uint8_t DosBoxFlag;

void DetectMachine();
void DetectHost();
