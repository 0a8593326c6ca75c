// DTR's banner name, help screen and result messages.
#pragma once

#include <stdint.h>

#include "frame/text.h"

constexpr Text DTR_NAME = MakeText("DTR");

// The completion message is written in two pieces: the first names the new
// state of the line and ends in a blank, the second names the ports.
constexpr Text DTR_COMPLETION_ON = MakeText("\r\n\n             The DTR line was set \"On\" for ");
constexpr Text DTR_COMPLETION_OFF = MakeText("\r\n\n             The DTR line was set \"Off\" for ");
static_assert(DTR_COMPLETION_ON.length == 46, "first piece, line on");
static_assert(DTR_COMPLETION_OFF.length == 47, "first piece, line off");

constexpr Text DTR_COMPLETION_ALL_PORTS = MakeText("all Com ports.\r\n");
static_assert(DTR_COMPLETION_ALL_PORTS.length == 16, "second piece, all ports");

// The blank is replaced by the port number as an ASCII digit before the text is shown.
constexpr Text DTR_COMPLETION_ONE_PORT = MakeText("Com .\r\n");
constexpr uint16_t DTR_COMPLETION_PORT_DIGIT = 3;
static_assert(DTR_COMPLETION_ONE_PORT.length == 7, "second piece, one port");
static_assert(DTR_COMPLETION_ONE_PORT.bytes[DTR_COMPLETION_PORT_DIGIT] == ' ', "the digit follows \"Com\"");

constexpr Text DTR_NOT_DETECTED = MakeText(
    "\r\n\n     The port specified in the command line was not detected.\r\n"
    "     Verify that the port address is set correctly.\r\n");
// Begins with the five blanks, with no line break in front.
constexpr Text DTR_MUST_SPECIFY =
    MakeText("     You must specify a comm port. The DTR line was not changed.\r\n");

// The first example line ends in a blank before its line break.
constexpr Text DTR_HELP = MakeText(
    "\r\n"
    "DTR controls the Data Terminal Ready line for the port specified.\r\n"
    "\r\n"
    " Commands:  1) DTR /n [/On or /Off]\r\n"
    "               where \"n\" = 1-8 for the port number, or 0 for all ports,\r\n"
    "               \"On\" turns the DTR line on, and \"Off\" turns the DTR line off.\r\n"
    "\r\n"
    "   -OR-     2) DTR /Aaaa [/On or /Off]\r\n"
    "               where \"aaa\" = the base port address (in hex)\r\n"
    "\r\n"
    "Example 1: Set the DTR line \"On\" for Com1 \r\n"
    "           DTR /1 /On     -OR-     DTR /1\r\n"
    "\r\n"
    "Example 2: Set the DTR line \"Off\" for the port at address 2E8 (hex)\r\n"
    "           DTR /A2E8 /Off\r\n"
    "\r\n"
    "     NOTE: If \"On\" or \"Off\" is not specified, then \"On\" is used.\r\n");
static_assert(DTR_HELP.length == 617, "the help screen is 617 characters");
