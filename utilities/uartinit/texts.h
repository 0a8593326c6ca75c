// UartInit's banner name, help screen and result messages.
#pragma once

#include <stdint.h>

#include "frame/text.h"

constexpr Text UARTINIT_NAME = MakeText("UartInit");

// The X is replaced by the port number as an ASCII digit before the text is shown.
constexpr Text UARTINIT_COMPLETION_ONE_PORT =
    MakeText("\r\n\n            The ComX port was successfully reset!\r\n");
constexpr uint16_t UARTINIT_COMPLETION_PORT_DIGIT = 22;
static_assert(UARTINIT_COMPLETION_ONE_PORT.bytes[UARTINIT_COMPLETION_PORT_DIGIT] == 'X',
              "the digit goes right after \"Com\"");

constexpr Text UARTINIT_COMPLETION_ALL_PORTS =
    MakeText("\r\n\n            All ports were successfully reset!\r\n");
constexpr Text UARTINIT_NOT_DETECTED = MakeText(
    "\r\n\n     The port specified in the command line was not detected. Verify\r\n"
    "     that the port number or address is correct in the command line.\r\n");
constexpr Text UARTINIT_MUST_SPECIFY =
    MakeText("\r\n\n     You must specify a comm port. No ports were reset.\r\n");

// The second usage line holds a tab after its four blanks.
constexpr Text UARTINIT_HELP = MakeText(
    "\r\n"
    "UartInit resets the comm port to the DOS default condition. Interrupts are\r\n"
    "disabled, the port is set to 2400 bits / second with a character format of\r\n"
    "8 data bits, no parity, and 1 stop bit, and the Request to Send (RTS) and\r\n"
    "Data Terminal Ready (DTR) lines are set low. If the port is a 16550A or\r\n"
    "compatible, the buffers (FIFOs) are also disabled.\r\n"
    "\r\n"
    " Commands: 1) UartInit /n\r\n"
    "              where \"n\" = 1-8 for the port number, or 0 for all ports\r\n"
    "   -OR-    2) UartInit /Aaaa\r\n"
    "    \t       where \"aaa\" = the base port address (in hex)\r\n"
    "\r\n"
    "Example 1: Reset the Com1 serial port\r\n"
    "           UartInit /1\r\n"
    "\r\n"
    "Example 2: Reset the serial port at address 2E8 (hex)\r\n"
    "           UartInit /A2E8\r\n");
