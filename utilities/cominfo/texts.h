// COMINFO's banner name, help screen, table heading and result message.
#pragma once

#include "frame/text.h"

constexpr Text COMINFO_NAME = MakeText("COMINFO");

// The columns of the table: port number, base address, where the address
// came from, the BIOS COM word that holds it, the chip, its FIFOs as found,
// the data rate, the character format, the three modem control lines; a
// detected port's interrupt line and input lines follow on a line of their
// own.
constexpr Text COMINFO_HEADING =
    MakeText("Port Addr Found in  BIOS UART   FIFO     Data rate     Format    DTR RTS OUT2\r\n");

// Without switches COMINFO shows the ports, not its help: the message of a
// switch error points at /?.
constexpr Text COMINFO_SWITCH_ERROR = MakeText(
    "\r\nAn error was detected in the command line switches. Start the program with /?\r\n"
    "to see the proper format and allowable values for the command line.\r\n\r\n");

constexpr Text COMINFO_DONE =
    MakeText("\r\n     The ports are shown as they were found. Nothing was changed.\r\n");

constexpr Text COMINFO_HELP = MakeText(
    "\r\n"
    "COMINFO shows the serial (COM) ports as they are: the address of each port,\r\n"
    "the chip that answers there, its FIFOs, data rate and character format, its\r\n"
    "DTR, RTS and OUT2 lines and, below, its interrupt line (IRQ, found by making\r\n"
    "the UART interrupt) and input lines. Nothing is changed.\r\n"
    "\r\n"
    " Commands:  1) COMINFO\r\n"
    "               shows every port number that has an address\r\n"
    "   -OR-     2) COMINFO /n\r\n"
    "               where \"n\" = 1-8 for the port number, or 0 for all ports\r\n"
    "   -OR-     3) COMINFO /Aaaa\r\n"
    "               where \"aaa\" = the base port address (in hex)\r\n"
    "\r\n"
    "Example 1: Show every port\r\n"
    "           COMINFO\r\n"
    "\r\n"
    "Example 2: Show the port at address 2E8 (hex)\r\n"
    "           COMINFO /A2E8\r\n");
