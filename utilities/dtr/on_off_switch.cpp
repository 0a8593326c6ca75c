#include "utilities/dtr/on_off_switch.h"

#include "frame/switches.h"
#include "pc/flags.h"

bool HandleOnOffSwitch(char letter, uint16_t position) {
    if (letter != 'O') return false;
    if (SwitchChar(position) == 'N') return true;
    if (SwitchChar(position) == 'F' && SwitchChar(static_cast<uint16_t>(position + 1)) == 'F') {
        DtrOff() = FLAG_SET;
        return true;
    }
    // Declined: the parser ends the scan of this text.
    Frame.command.switchError = FLAG_SET;
    return false;
}
