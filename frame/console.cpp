#include "frame/console.h"

#include "platform/platform.h"

namespace {

constexpr uint8_t SCREEN_COLUMNS = 80;
constexpr uint8_t BANNER_PADDING = 5;  // blanks around the name and the version text
// The box's middle line: a border, blanks, the name, blanks, the version
// text, blanks, a border.
constexpr uint8_t BOX_BORDERS = 2;
constexpr uint8_t BOX_WIDTH_BESIDE_TEXTS = BOX_BORDERS + 3 * BANNER_PADDING;
constexpr uint8_t SCROLL_LINES = 26;

constexpr Text PROMPT = MakeText("Press a key to continue...");
constexpr Text PROMPT_ERASE = MakeText("                          ");
constexpr Text LINE_END = MakeText("\r\n");
constexpr Text SCROLL = MakeText("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
static_assert(PROMPT.length == PROMPT_ERASE.length, "the erase covers the prompt");
static_assert(SCROLL.length == SCROLL_LINES, "one line feed per line");

// The same in every program; name + version stays within 63 characters so
// the box fits an 80-column line.
constexpr Text VERSION_TEXT = MakeText("Version 1.0");
// The notice line starts in column 0, on a line of its own.
constexpr Text NOTICE = MakeText("\r\nSerial port utilities for DOS. Free software, no warranty.\r\n\r\n");

// Code page 437 double-line box characters.
constexpr char BOX_TOP_LEFT = '\xC9';
constexpr char BOX_TOP_RIGHT = '\xBB';
constexpr char BOX_BOTTOM_LEFT = '\xC8';
constexpr char BOX_BOTTOM_RIGHT = '\xBC';
constexpr char BOX_HORIZONTAL = '\xCD';
constexpr char BOX_VERTICAL = '\xBA';

// One line of the box: the lead, the left border, the fill, the right
// border, CR LF.
char* PutBoxLine(char* out, uint16_t lead, char left, char fill, char right, uint16_t width) {
    for (uint16_t i = 0; i < lead; ++i) *out++ = ' ';
    *out++ = left;
    for (uint16_t i = BOX_BORDERS; i < width; ++i) *out++ = fill;
    *out++ = right;
    return PutText(out, LINE_END);
}

}  // namespace

char* PutText(char* out, Text text) {
    for (uint16_t i = 0; i < text.length; ++i) *out++ = text.bytes[i];
    return out;
}

void WriteText(const char* text, uint16_t length) {
    if (length == 0) return;
    DosWrite(STDOUT_HANDLE, text, length);
}

void WaitForKey() {
    while (BiosKeyAvailable()) BiosReadKey();  // type-ahead does not end the pause
    BiosReadKey();
}

void ShowMessageAndPause(const char* text, uint16_t length) {
    WriteText(text, length);
    WriteText(LINE_END);
    WriteText(PROMPT);
    WaitForKey();
    WriteText(LINE_END.bytes, 1);  // CR alone: back to column 0 of the prompt line
    WriteText(PROMPT_ERASE);
}

void ScrollScreenClear() {
    WriteText(SCROLL);
}

void ShowBanner(Text name, char* workArea) {
    const uint16_t width = static_cast<uint16_t>(name.length + VERSION_TEXT.length + BOX_WIDTH_BESIDE_TEXTS);
    const uint16_t lead = static_cast<uint16_t>((SCREEN_COLUMNS - width) / 2);
    char* out = PutText(workArea, LINE_END);
    out = PutBoxLine(out, lead, BOX_TOP_LEFT, BOX_HORIZONTAL, BOX_TOP_RIGHT, width);
    // The middle line is blank inside its borders; the name and the version
    // text go into it, each after five blanks.
    char* inside = out + lead + 1;
    out = PutBoxLine(out, lead, BOX_VERTICAL, ' ', BOX_VERTICAL, width);
    PutText(PutText(inside + BANNER_PADDING, name) + BANNER_PADDING, VERSION_TEXT);
    out = PutBoxLine(out, lead, BOX_BOTTOM_LEFT, BOX_HORIZONTAL, BOX_BOTTOM_RIGHT, width);
    WriteText(workArea, static_cast<uint16_t>(out - workArea));
    WriteText(NOTICE);
}

uint8_t FormatHex(uint16_t value, char* out) {
    uint8_t digits = 1;
    while (digits < 4 && (value >> (4 * digits)) != 0) ++digits;
    for (uint8_t i = 0; i < digits; ++i) {
        const uint8_t nibble = (value >> (4 * (digits - 1 - i))) & 0xF;
        out[i] = static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
    }
    return digits;
}
