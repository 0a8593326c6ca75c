// DTR's own switch, /On or /Off.
#pragma once

#include <stdint.h>

// "O": /ON is accepted and records nothing (on is the default); /OFF sets
// Command.dtrOff; anything else after the O is a switch error.
bool HandleOnOffSwitch(char letter, uint16_t position);
