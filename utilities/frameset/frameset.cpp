// FRAMESET: sets the character format of one port or of every port 1 to 8.
#include "frame/console.h"
#include "frame/startup.h"
#include "pc/machine.h"
#include "uart/line_settings.h"
#include "utilities/frameset/format_switch.h"
#include "utilities/frameset/texts.h"
#include "utilities/port_loop.h"
#include "utilities/programs.h"

namespace {

// The step RunPortLoop applies to each detected port; a false return ends the loop with
// LOOP_STEP_REFUSED, which RunFrameset reports as the invalid-format message.
bool SetFormatOfPort() {
    if (FormatIndex() == 0) return false;  // no /F given: no LCR is changed
    SetCharacterFormat(FormatIndex());
    return true;
}

void RunFrameset() {
    DetectHost();
    uint8_t portsChanged = 0;
    switch (RunPortLoop(SetFormatOfPort, portsChanged)) {
        case LOOP_COMPLETED:
            // An all-ports run in which no port was detected still completes, with portsChanged 0,
            // so it gets the not-detected text instead of the completion.
            ShowMessageAndPause(portsChanged != 0 ? FRAMESET_COMPLETION : FRAMESET_NOT_DETECTED);
            break;
        case LOOP_NOT_DETECTED:
            ShowMessageAndPause(FRAMESET_NOT_DETECTED);
            break;
        case LOOP_MUST_SPECIFY:
            ShowMessageAndPause(FRAMESET_MUST_SPECIFY);
            break;
        case LOOP_STEP_REFUSED:
            ShowMessageAndPause(FRAMESET_INVALID_FORMAT);
            break;
    }
    Terminate();
}

}  // namespace

const Program FRAMESET_PROGRAM = {FRAMESET_NAME, FRAMESET_HELP, COMMAND_LINE_ERROR, HandleFormatSwitch, false,
                                  RunFrameset,   false};
