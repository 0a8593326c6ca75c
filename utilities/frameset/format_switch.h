// FRAMESET's own switch, /Fformat, and the format names it searches.
#pragma once

#include <stdint.h>

constexpr uint8_t FORMAT_NAME_SIZE = 3;
constexpr uint8_t FORMAT_COUNT = 11;

// The eleven 3-character names run together in format-index order.
extern const char FormatNames[FORMAT_COUNT * FORMAT_NAME_SIZE + 1];

// "F": looks the next three characters (after at most one blank) up in
// FormatNames and sets Command.formatIndex, or sets Command.switchError.
bool HandleFormatSwitch(char letter, uint16_t position);
