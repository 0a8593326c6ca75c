// The names of the data rates and character formats as the user types them
// (BAUDSET's /S, FRAMESET's /F) and as COMINFO shows them.
#pragma once

#include <stdint.h>

constexpr uint8_t RATE_NAME_SIZE = 6;
constexpr uint8_t RATE_COUNT = 13;

// The thirteen rates, each padded with NULs to 6 characters, searched as one
// region; an entry's position (from 1) is the rate index of SetLineRate.
extern const char RateNameTable[RATE_COUNT * RATE_NAME_SIZE + 1];

constexpr uint8_t FORMAT_NAME_SIZE = 3;
constexpr uint8_t FORMAT_COUNT = 11;

// The eleven 3-character names run together in format-index order.
extern const char FormatNames[FORMAT_COUNT * FORMAT_NAME_SIZE + 1];
