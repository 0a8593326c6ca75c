// BAUDSET's banner name, help screen and result messages.
#pragma once

#include "frame/text.h"

constexpr Text BAUDSET_NAME = MakeText("BAUDSET");

// Shown only when the port loop completed and changed at least one port.
constexpr Text BAUDSET_COMPLETION = MakeText("\r\n\n     Port data rate successfully changed!\r\n");
constexpr Text BAUDSET_NOT_DETECTED = MakeText(
    "\r\n\n     The port specified in the command line was not detected. Verify\r\n"
    "\r\n\n     that the port address is set correctly.\r\n");
// Shown when RunPortLoop returns LOOP_STEP_REFUSED.
constexpr Text BAUDSET_RATE_NOT_SUPPORTED =
    MakeText("\r\n\n     The data rate specified is not supported by this program.\r\n");
// Shown when RunPortLoop returns LOOP_MUST_SPECIFY.
constexpr Text BAUDSET_MUST_SPECIFY =
    MakeText("\r\n\n     You must specify a comm port. The data rate was not changed.\r\n");

// The thirteen rates listed match the RATE_COUNT names that /S looks up in RateNameTable, with 110
// as index 1; a rate added to that table needs a place in this list as well.
constexpr Text BAUDSET_HELP = MakeText(
    "BAUDSET sets a port data rate (in bits per second, or BPS) to any of the\r\n"
    "common standard values supported by the comm port.\r\n"
    "\r\n"
    " Commands:  1) BAUDSET /n /Sdatarate\r\n"
    "               where \"n\" = 1-8 for the port number, or 0 for all ports,\r\n"
    "               and \"datarate\" is one of the following:\r\n"
    "                  110, 300, 600, 1200, 2400, 4800, 7200, 9600,\r\n"
    "                  14400, 19200, 38400, 57600, or 115200 bits / second (bps)\r\n"
    "\r\n"
    "   -OR-     2) BAUDSET /Aaaa /Sdatarate\r\n"
    "               where \"aaa\" = the base port address (in hex),\r\n"
    "\r\n"
    "Example 1: Set port 1 to 9600 bps\r\n"
    "           BAUDSET /1 /S9600\r\n"
    "\r\n"
    "Example 2: Set the port at address 3F8 (hex) to 19200 bps\r\n"
    "           BAUDSET /A3F8 /S19200\r\n");
// The build fails whenever the help text changes length, so any edit here must come with the new
// character count, CR and LF included.
static_assert(BAUDSET_HELP.length == 703, "the help screen is 703 characters");
