// What each utility adds to the shared frame: its name, help text, its own
// switch handler and its main routine.
#pragma once

#include <stdint.h>

#include "frame/text.h"

// A link of the switch dispatcher chain: accepts (true) or declines (false)
// the letter. `position` is the index in the switch buffer right after the
// letter.
using SwitchHandler = bool (*)(char letter, uint16_t position);

struct Program {
    Text name;                // as shown in the banner
    Text help;                // the usage text of the help screen
    Text switchError;         // the message of a switch error on the command line
    SwitchHandler ownSwitch;  // the utility's own handler, or nullptr
    bool lenientScan;         // UartInit's scan: no '/' needed, a declined letter does not stop it
    void (*mainRoutine)();    // shows one result message and terminates; never returns
    // A program that only looks at the ports: an empty command line means
    // all ports rather than the help screen, and start-up makes no COM4
    // probe (which writes the port's scratch register).
    bool looksOnly;
};

// Entry of every utility after the entry code: start-up, then the main
// routine. Never returns.
[[noreturn]] void RunProgram(const Program& program);
