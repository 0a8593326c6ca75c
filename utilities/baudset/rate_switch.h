// BAUDSET's own switch, /Sdatarate, which looks the rate up in RateNameTable
// (utilities/line_names.h).
#pragma once

#include <stdint.h>

#include "frame/run_state.h"

// The rate index the /S switch asked for: 0 none, 1 to 13 (BAUDSET's
// request in the command state).
inline uint8_t& RateIndex() {
    return Frame.command.request;
}

// "S": looks the digits after the letter (after at most one blank) up in
// RateNameTable and sets RateIndex(), or sets the switch error.
bool HandleRateSwitch(char letter, uint16_t position);
