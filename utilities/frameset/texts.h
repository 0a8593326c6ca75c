// FRAMESET's banner name, help screen and result messages.
#pragma once

#include "frame/text.h"

constexpr Text FRAMESET_NAME = MakeText("FRAMESET");

// Shown when the loop completes having changed the format of at least one port.
constexpr Text FRAMESET_COMPLETION = MakeText("\r\n\n     The port character format was changed!\r\n");
// Unlike the other messages, not indented.
constexpr Text FRAMESET_NOT_DETECTED = MakeText(
    "\r\n\nThe port specified in the command line was not detected. Verify\r\n"
    "that the port address is set correctly.\r\n");
// Shown on LOOP_STEP_REFUSED, which SetFormatOfPort returns only when FormatIndex is 0, so no
// format was set.
constexpr Text FRAMESET_INVALID_FORMAT =
    MakeText("\r\n\n     The port format was not changed. The format specified was not valid.\r\n");
// Shown on LOOP_MUST_SPECIFY, when the port given by an address was not detected.
constexpr Text FRAMESET_MUST_SPECIFY =
    MakeText("\r\n\n     You must specify a comm port. The character format was not changed.\r\n");

// The formats are listed in FormatNames' order, so the n-th one listed is format index n.
constexpr Text FRAMESET_HELP = MakeText(
    "\r\n"
    "FRAMESET sets the character format on a comm port to the specified value.\r\n"
    "\r\n"
    " Commands:  1) FRAMESET /n /Fformat\r\n"
    "               where \"n\" = 1-8 for the port number, or 0 for all ports,\r\n"
    "               \"format\" =  8n1, 8n2, 7e1, 7e2, 7o1, 7o2, 7n2, 7m1, 7m2,\r\n"
    "                           7s1, 7s2  (data bits / parity / stop bits)\r\n"
    "   -OR-     2) FRAMESET /Aaaa /Fformat\r\n"
    "               where \"aaa\" = the base port address (in hex)\r\n"
    "\r\n"
    "Example 1: Set Com1 format to 8 data bits, no parity, one stop bit\r\n"
    "           FRAMESET /1 /F8n1\r\n"
    "\r\n"
    "Example 2: Set port at address 2E8 to 7 data bits, even parity, one stop bit\r\n"
    "           FRAMESET /A2E8 /F7e1\r\n"
    "\r\n");
