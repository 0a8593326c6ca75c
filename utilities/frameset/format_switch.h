// FRAMESET's own switch, /Fformat, which looks the format up in FormatNames
// (utilities/line_names.h).
#pragma once

#include <stdint.h>

#include "frame/run_state.h"

// The format index the /F switch asked for: 0 none, 1 to 11 (FRAMESET's
// request in the command state).
inline uint8_t& FormatIndex() {
    return Frame.command.request;
}

// "F": looks the next three characters (after at most one blank) up in
// FormatNames and sets FormatIndex(), or sets the switch error.
bool HandleFormatSwitch(char letter, uint16_t position);
