// BAUDSET: sets the data rate of one port or of every port 1 to 8.
#include "frame/console.h"
#include "frame/startup.h"
#include "uart/line_settings.h"
#include "utilities/baudset/rate_switch.h"
#include "utilities/baudset/texts.h"
#include "utilities/port_loop.h"
#include "utilities/programs.h"

namespace {

bool SetRateOfPort() {
    return SetLineRate(RateIndex());  // fails when no rate was given
}

constexpr PortLoopMessages MESSAGES = {BAUDSET_COMPLETION, BAUDSET_NOT_DETECTED, BAUDSET_MUST_SPECIFY,
                                       BAUDSET_RATE_NOT_SUPPORTED};

void RunBaudset() {
    RunPortLoopWithMessages(SetRateOfPort, MESSAGES);
}

}  // namespace

const Program BAUDSET_PROGRAM = {
    .name = BAUDSET_NAME,
    .help = BAUDSET_HELP,
    .ownSwitch = HandleRateSwitch,
    .detectsHost = true,
    .mainRoutine = RunBaudset,
};
