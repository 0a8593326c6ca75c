// Start-up and termination around every utility's main routine.
#pragma once

#include <stdint.h>

#include "frame/text.h"

// Returns only when the main routine is to run; ends the run itself on a
// switch error or a help request.
void StartUp();
void ScanPortVariables();
[[noreturn]] void Terminate();

// Length of the environment strings area: the bytes before the empty string
// that ends it. Bounded by the largest block DOS gives a program.
constexpr uint16_t ENVIRONMENT_MAX = 0x8000;

// The message of a switch error on the command line, of every program that
// shows its help when started without switches.
constexpr Text COMMAND_LINE_ERROR = MakeText(
    "\r\nAn error was detected in the command line switches. Start the program with no\r\n"
    "switches to see the proper format and allowable values for the command line.\r\n\r\n");
