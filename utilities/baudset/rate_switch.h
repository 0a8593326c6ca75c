// BAUDSET's own switch, /Sdatarate, and the rate names it searches.
#pragma once

#include <stdint.h>

constexpr uint8_t RATE_NAME_SIZE = 6;
constexpr uint8_t RATE_COUNT = 13;

// The thirteen names, each padded with NULs to 6 characters, searched as one
// region; an entry's position (from 1) is the rate index of SetLineRate.
extern const char RateNameTable[RATE_COUNT * RATE_NAME_SIZE + 1];

// "S": looks the digits after the letter (after at most one blank) up in
// RateNameTable and sets Command.rateIndex, or sets Command.switchError.
bool HandleRateSwitch(char letter, uint16_t position);
