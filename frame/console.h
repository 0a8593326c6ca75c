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
