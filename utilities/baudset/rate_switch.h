// BAUDSET's own switch, /Sdatarate, and the rate names it searches.
#pragma once

#include <stdint.h>

#include "frame/run_state.h"

constexpr uint8_t RATE_NAME_SIZE = 6;
constexpr uint8_t RATE_COUNT = 13;

// The thirteen names, each padded with NULs to 6 characters, searched as one
// region; an entry's position (from 1) is the rate index of SetLineRate.
extern const char RateNameTable[RATE_COUNT * RATE_NAME_SIZE + 1];

// The rate index the /S switch asked for: 0 none, 1 to 13 (BAUDSET's
// request in the command state).
inline uint8_t& RateIndex() {
    return Frame.command.request;
}

// "S": looks the digits after the letter (after at most one blank) up in
// RateNameTable and sets RateIndex(), or sets the switch error.
bool HandleRateSwitch(char letter, uint16_t position);
