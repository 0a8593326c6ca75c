// BAUDSET: sets the data rate of one port or of every port 1 to 8.
#include "frame/console.h"
#include "frame/startup.h"
#include "pc/machine.h"
#include "uart/line_settings.h"
#include "utilities/baudset/rate_switch.h"
#include "utilities/baudset/texts.h"
#include "utilities/port_loop.h"
#include "utilities/programs.h"

namespace {

// The step RunPortLoop applies to each port: it passes the index that the /S switch stored in
// RateIndex() to SetLineRate and returns that result unchanged.
bool SetRateOfPort() {
    return SetLineRate(RateIndex());  // fails when no rate was given
}

void RunBaudset() {
    DetectHost();
    uint8_t portsChanged = 0;
    switch (RunPortLoop(SetRateOfPort, portsChanged)) {
        case LOOP_COMPLETED:
            // A loop that completes without changing any port (portsChanged still 0) is reported
            // as not detected, not as success.
            ShowMessageAndPause(portsChanged != 0 ? BAUDSET_COMPLETION : BAUDSET_NOT_DETECTED);
            break;
        case LOOP_NOT_DETECTED:
            ShowMessageAndPause(BAUDSET_NOT_DETECTED);
            break;
        case LOOP_MUST_SPECIFY:
            ShowMessageAndPause(BAUDSET_MUST_SPECIFY);
            break;
        case LOOP_STEP_REFUSED:
            ShowMessageAndPause(BAUDSET_RATE_NOT_SUPPORTED);
            break;
    }
    // Every outcome, success or error, ends the program here.
    Terminate();
}

}  // namespace

const Program BAUDSET_PROGRAM = {BAUDSET_NAME, BAUDSET_HELP, COMMAND_LINE_ERROR, HandleRateSwitch, false,
                                 RunBaudset,   false};
