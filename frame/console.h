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
void ShowHelp(const char* usageText, uint16_t length);
void ScrollScreenClear();
void ShowBanner();

// Copies `text` to `out`; returns the position after it.
char* PutText(char* out, Text text);

// Writes `value` as upper-case hexadecimal without leading zeros into `out`
// (room for 4 characters) and returns the number of characters.
uint8_t FormatHex(uint16_t value, char* out);
