// FRAMESET: sets the character format of one port or of every port 1 to 8.
#include "frame/console.h"
#include "frame/startup.h"
#include "uart/line_settings.h"
#include "utilities/frameset/format_switch.h"
#include "utilities/frameset/texts.h"
#include "utilities/port_loop.h"
#include "utilities/programs.h"

namespace {

bool SetFormatOfPort() {
    if (FormatIndex() == 0) return false;  // no /F given: no LCR is changed
    SetCharacterFormat(FormatIndex());
    return true;
}

constexpr PortLoopMessages MESSAGES = {FRAMESET_COMPLETION, FRAMESET_NOT_DETECTED, FRAMESET_MUST_SPECIFY,
                                       FRAMESET_INVALID_FORMAT};

void RunFrameset() {
    RunPortLoopWithMessages(SetFormatOfPort, MESSAGES);
}

}  // namespace

const Program FRAMESET_PROGRAM = {
    .name = FRAMESET_NAME,
    .help = FRAMESET_HELP,
    .ownSwitch = HandleFormatSwitch,
    .detectsHost = true,
    .mainRoutine = RunFrameset,
};
