// Console output, the keystroke pause, the help screen and the banner.
#pragma once

#include <stdint.h>

#include "frame/text.h"

void WriteText(const char* text, uint16_t length);
inline void WriteText(Text text) {
    WriteText(text.bytes, text.length);
}
void WaitForKey();
void ShowMessageAndPause(const char* text, uint16_t length);
inline void ShowMessageAndPause(Text text) {
    ShowMessageAndPause(text.bytes, text.length);
}
void ScrollScreenClear();
// The box around the program's name and the version text, then the notice
// line; composed in `workArea` (at least 248 bytes) and written at once.
void ShowBanner(Text name, char* workArea);

// Copies `text` to `out`; returns the position after it.
char* PutText(char* out, Text text);

// Writes `value` as upper-case hexadecimal without leading zeros into `out`
// (room for 4 characters) and returns the number of characters.
uint8_t FormatHex(uint16_t value, char* out);
