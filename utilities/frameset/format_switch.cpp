#include "utilities/frameset/format_switch.h"

#include "frame/switches.h"
#include "pc/flags.h"
#include "utilities/line_names.h"

namespace {

constexpr uint16_t FORMAT_REGION_LENGTH = FORMAT_COUNT * FORMAT_NAME_SIZE;
static_assert(FORMAT_REGION_LENGTH == 33, "11 names of 3 characters");
static_assert(sizeof(FormatNames) == FORMAT_REGION_LENGTH + 1, "no separators between the names");

constexpr uint8_t NAME_BUFFER_SIZE = FORMAT_NAME_SIZE + 1;

}  // namespace

bool HandleFormatSwitch(char letter, uint16_t position) {
    if (letter != 'F') return false;
    if (SwitchChar(position) == ' ') ++position;

    // Three characters whatever they are; the text's trailing NULs end the
    // name sooner at the end of the text.
    char name[NAME_BUFFER_SIZE] = {};
    for (uint8_t i = 0; i < FORMAT_NAME_SIZE; ++i) name[i] = SwitchChar(static_cast<uint16_t>(position + i));

    // An empty name would match at the first name and give 8N1.
    const int at = name[0] == '\0' ? -1 : FindText(name, FormatNames, FORMAT_REGION_LENGTH);
    if (at < 0) {
        Frame.command.switchError = FLAG_SET;
        return true;
    }
    FormatIndex() = static_cast<uint8_t>(at / FORMAT_NAME_SIZE + 1);
    return true;
}
