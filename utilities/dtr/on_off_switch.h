// DTR's own switch, /On or /Off.
#pragma once

#include <stdint.h>

#include "frame/run_state.h"

// Whether /OFF asked for the line off (a flag; DTR's request in the command
// state).
inline uint8_t& DtrOff() {
    return Frame.command.request;
}

// "O": /ON is accepted and records nothing (on is the default); /OFF sets
// DtrOff(); anything else after the O is a switch error.
bool HandleOnOffSwitch(char letter, uint16_t position);
