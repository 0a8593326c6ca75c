// What each utility adds to the shared frame: its name, help text, its own
// switch handler and its main routine.
#pragma once

#include <stdint.h>

#include "frame/text.h"

// A link of the switch dispatcher chain: accepts (true) or declines (false)
// the letter. `position` is the index in the switch buffer right after the
// letter.
using SwitchHandler = bool (*)(char letter, uint16_t position);

// The message of a switch error on the command line, of every program that
// shows its help when started without switches.
constexpr Text COMMAND_LINE_ERROR = MakeText(
    "\r\nAn error was detected in the command line switches. Start the program with no\r\n"
    "switches to see the proper format and allowable values for the command line.\r\n\r\n");

// A program's record, written with designated initialisers; a field left
// out takes the default given here.
struct Program {
    Text name;  // as shown in the banner
    Text help;  // the usage text of the help screen
    // The message of a switch error on the command line.
    Text switchError = COMMAND_LINE_ERROR;
    SwitchHandler ownSwitch = nullptr;  // the utility's own handler
    bool lenientScan = false;           // UartInit's scan: no '/' needed, a declined letter does not stop it
    // A program that only looks at the ports: an empty command line means
    // all ports rather than the help screen, and start-up makes no COM4
    // probe (which writes the port's scratch register).
    bool looksOnly = false;
    // Whether the run detects a multitasker's DOS box (DetectHost), right
    // after start-up and before the main routine; without it, detection
    // always makes its interrupt enable test.
    bool detectsHost = false;
    void (*mainRoutine)();  // shows one result message and terminates; never returns
};

// Entry of every utility after the entry code: start-up, the host detection
// where the program asks for it, then the main routine. Never returns.
[[noreturn]] void RunProgram(const Program& program);
