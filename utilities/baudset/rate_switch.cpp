#include "utilities/baudset/rate_switch.h"

#include "frame/switches.h"
#include "pc/flags.h"
#include "utilities/line_names.h"

namespace {

constexpr uint16_t RATE_REGION_LENGTH = RATE_COUNT * RATE_NAME_SIZE;
static_assert(RATE_REGION_LENGTH == 78, "13 names of 6 characters");

constexpr uint8_t DIGIT_BUFFER_SIZE = 8;
constexpr uint8_t MAX_RATE_DIGITS = 6;  // "115200"

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool HandleRateSwitch(char letter, uint16_t position) {
    if (letter != 'S') return false;
    if (SwitchChar(position) == ' ') ++position;

    // Filled afresh for every /S, so an earlier /S never decides a later one.
    char digits[DIGIT_BUFFER_SIZE] = {};
    uint8_t count = 0;
    for (char c; IsDigit(c = SwitchChar(static_cast<uint16_t>(position + count)));) {
        if (count == MAX_RATE_DIGITS) {
            Frame.command.switchError = FLAG_SET;
            return true;
        }
        digits[count++] = c;
    }
    // No digits at all would match the empty string at the first entry and
    // quietly give 110 bit/s.
    const int at = count == 0 ? -1 : FindText(digits, RateNameTable, RATE_REGION_LENGTH);
    if (at < 0) {
        Frame.command.switchError = FLAG_SET;
        return true;
    }
    RateIndex() = static_cast<uint8_t>(at / RATE_NAME_SIZE + 1);
    return true;
}
