// BIOSPORT's banner name, help screen and result messages.
#pragma once

#include "frame/text.h"

constexpr Text BIOSPORT_NAME = MakeText("BIOSPORT");

// Shown by RunBiosport when the slot switch is 0 or above BIOS_COM_SLOTS, before any port is
// detected.
constexpr Text BIOSPORT_PORT_NUMBER =
    MakeText("\r\n     You must specify a DOS port of 1-4. See the User Guide for details.\r\n");
// Shown when the chosen port is NO_PORT or DetectPort fails; no BIOS word is written then.
constexpr Text BIOSPORT_NOT_DETECTED = MakeText(
    "\r\n     The port specified in the command line was not detected. Verify\r\n"
    "     that the port address is set correctly.\r\n");
constexpr Text BIOSPORT_SUCCESS = MakeText("\r\n     The port was successfully installed for DOS use!\r\n");
// Each length is fixed at build time, so rewording a message means changing its count here as
// well.
static_assert(BIOSPORT_PORT_NUMBER.length == 76, "port-number message");
static_assert(BIOSPORT_NOT_DETECTED.length == 118, "not-detected message");
static_assert(BIOSPORT_SUCCESS.length == 57, "success message");

// In form 2 the port given by /A is detected, and its address is written to slot d in place of the
// standard address of port d.
constexpr Text BIOSPORT_HELP = MakeText(
    "\r\n"
    "BIOSPORT sets the serial port (COM) address in the BIOS data area for DOS use.\r\n"
    "\r\n"
    " Commands:  1) BIOSPORT /d\r\n"
    "               assigns the standard port address for comm port \"d\" to the DOS\r\n"
    "               data area. Valid values for \"d\" are 1-4.\r\n"
    "\r\n"
    "   -OR-     2) BIOSPORT /d /Aaaa\r\n"
    "               where \"aaa\" = the base port address (in hex) to be placed in\r\n"
    "               DOS data area as port \"d\".\r\n"
    "\r\n"
    "Example 1: Set the DOS Com3 port value to the standard port hardware address\r\n"
    "           BIOSPORT /3\r\n"
    "\r\n"
    "Example 2: Set the DOS Com4 port value to use the port at address 2E8 (hex)\r\n"
    "           BIOSPORT /4 /A2E8\r\n");
static_assert(BIOSPORT_HELP.length == 617, "the help screen is 617 characters");
