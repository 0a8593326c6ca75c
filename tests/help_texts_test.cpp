// The help screen of each program: screen clear, banner, the
// usage text line by line, and the key pause.
#include <gtest/gtest.h>

#include <map>

#include "sim/program_list.h"
#include "tests/frame_fixture.h"
#include "utilities/programs.h"

namespace {

using namespace frametest;

// Checks the help screen of every program in the simulator's list. Each program is run with no
// switches, with /?, and with /1 /?, and must print the screen clear, its banner and its usage
// text, then wait once for a key without touching any I/O port. USAGE_LINES maps the name the user
// types to the expected lines, and JoinLines ends each line with CR LF before Paused adds the
// key-pause output. A program flagged looksOnly skips the empty tail, because with no switches it
// does other work. In the UartInit text, one line holds a tab, which the output must match byte
// for byte.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

const std::vector<std::string> BAUDSET_LINES = {
    "BAUDSET sets a port data rate (in bits per second, or BPS) to any of the",
    "common standard values supported by the comm port.",
    "",
    " Commands:  1) BAUDSET /n /Sdatarate",
    "               where \"n\" = 1-8 for the port number, or 0 for all ports,",
    "               and \"datarate\" is one of the following:",
    "                  110, 300, 600, 1200, 2400, 4800, 7200, 9600,",
    "                  14400, 19200, 38400, 57600, or 115200 bits / second (bps)",
    "",
    "   -OR-     2) BAUDSET /Aaaa /Sdatarate",
    "               where \"aaa\" = the base port address (in hex),",
    "",
    "Example 1: Set port 1 to 9600 bps",
    "           BAUDSET /1 /S9600",
    "",
    "Example 2: Set the port at address 3F8 (hex) to 19200 bps",
    "           BAUDSET /A3F8 /S19200",
};

const std::vector<std::string> UARTINIT_LINES = {
    "",
    "UartInit resets the comm port to the DOS default condition. Interrupts are",
    "disabled, the port is set to 2400 bits / second with a character format of",
    "8 data bits, no parity, and 1 stop bit, and the Request to Send (RTS) and",
    "Data Terminal Ready (DTR) lines are set low. If the port is a 16550A or",
    "compatible, the buffers (FIFOs) are also disabled.",
    "",
    " Commands: 1) UartInit /n",
    "              where \"n\" = 1-8 for the port number, or 0 for all ports",
    "   -OR-    2) UartInit /Aaaa",
    "    \t       where \"aaa\" = the base port address (in hex)",
    "",
    "Example 1: Reset the Com1 serial port",
    "           UartInit /1",
    "",
    "Example 2: Reset the serial port at address 2E8 (hex)",
    "           UartInit /A2E8",
};

const std::vector<std::string> DTR_LINES = {
    "",
    "DTR controls the Data Terminal Ready line for the port specified.",
    "",
    " Commands:  1) DTR /n [/On or /Off]",
    "               where \"n\" = 1-8 for the port number, or 0 for all ports,",
    "               \"On\" turns the DTR line on, and \"Off\" turns the DTR line off.",
    "",
    "   -OR-     2) DTR /Aaaa [/On or /Off]",
    "               where \"aaa\" = the base port address (in hex)",
    "",
    "Example 1: Set the DTR line \"On\" for Com1 ",
    "           DTR /1 /On     -OR-     DTR /1",
    "",
    "Example 2: Set the DTR line \"Off\" for the port at address 2E8 (hex)",
    "           DTR /A2E8 /Off",
    "",
    "     NOTE: If \"On\" or \"Off\" is not specified, then \"On\" is used.",
};

const std::vector<std::string> FRAMESET_LINES = {
    "",
    "FRAMESET sets the character format on a comm port to the specified value.",
    "",
    " Commands:  1) FRAMESET /n /Fformat",
    "               where \"n\" = 1-8 for the port number, or 0 for all ports,",
    "               \"format\" =  8n1, 8n2, 7e1, 7e2, 7o1, 7o2, 7n2, 7m1, 7m2,",
    "                           7s1, 7s2  (data bits / parity / stop bits)",
    "   -OR-     2) FRAMESET /Aaaa /Fformat",
    "               where \"aaa\" = the base port address (in hex)",
    "",
    "Example 1: Set Com1 format to 8 data bits, no parity, one stop bit",
    "           FRAMESET /1 /F8n1",
    "",
    "Example 2: Set port at address 2E8 to 7 data bits, even parity, one stop bit",
    "           FRAMESET /A2E8 /F7e1",
    "",
};

const std::vector<std::string> BIOSPORT_LINES = {
    "",
    "BIOSPORT sets the serial port (COM) address in the BIOS data area for DOS use.",
    "",
    " Commands:  1) BIOSPORT /d",
    "               assigns the standard port address for comm port \"d\" to the DOS",
    "               data area. Valid values for \"d\" are 1-4.",
    "",
    "   -OR-     2) BIOSPORT /d /Aaaa",
    "               where \"aaa\" = the base port address (in hex) to be placed in",
    "               DOS data area as port \"d\".",
    "",
    "Example 1: Set the DOS Com3 port value to the standard port hardware address",
    "           BIOSPORT /3",
    "",
    "Example 2: Set the DOS Com4 port value to use the port at address 2E8 (hex)",
    "           BIOSPORT /4 /A2E8",
};

const std::vector<std::string> BIOSXCHG_LINES = {
    "",
    "BIOSXCHG exchanges two port addresses in the BIOS data area for DOS use.",
    "",
    "  Command:  BIOSXCHG /d1 /d2",
    "            where \"d1\" and \"d2\" are the DOS port numbers (1-4) to exchange.",
    "",
    "Example 1: Exchange the DOS Com1 port address with Com3",
    "           BIOSXCHG /1 /3     -OR-     BIOSXCHG /3 /1",
    "",
    "Example 2: Exchange the DOS Com4 port address with Com2",
    "           BIOSXCHG /2 /4     -OR-     BIOSXCHG /4 /2",
    "",
};

const std::vector<std::string> COMINFO_LINES = {
    "",
    "COMINFO shows the serial (COM) ports as they are: the address of each port,",
    "the chip that answers there, its FIFOs, data rate and character format, its",
    "DTR, RTS and OUT2 lines and, below, its interrupt line (IRQ, found by making",
    "the UART interrupt) and input lines. Nothing is changed.",
    "",
    " Commands:  1) COMINFO",
    "               shows every port number that has an address",
    "   -OR-     2) COMINFO /n",
    "               where \"n\" = 1-8 for the port number, or 0 for all ports",
    "   -OR-     3) COMINFO /Aaaa",
    "               where \"aaa\" = the base port address (in hex)",
    "",
    "Example 1: Show every port",
    "           COMINFO",
    "",
    "Example 2: Show the port at address 2E8 (hex)",
    "           COMINFO /A2E8",
};

// The usage text of each program, by the name the user types.
const std::map<std::string, const std::vector<std::string>*> USAGE_LINES = {
    {"BAUDSET", &BAUDSET_LINES},   {"UartInit", &UARTINIT_LINES}, {"DTR", &DTR_LINES},
    {"FRAMESET", &FRAMESET_LINES}, {"BIOSPORT", &BIOSPORT_LINES}, {"BIOSXCHG", &BIOSXCHG_LINES},
    {"COMINFO", &COMINFO_LINES},
};

// Every program of the table: one without usage lines here fails.
TEST(HelpScreen, EveryProgramShowsItsBannerUsageAndPause) {
    for (const sim::ProgramListEntry& e : sim::Programs()) {
        SCOPED_TRACE(e.name);
        const auto lines = USAGE_LINES.find(e.name);
        if (lines == USAGE_LINES.end()) {
            ADD_FAILURE() << "no usage text to hold the help screen against";
            continue;
        }
        const std::string usage = JoinLines(*lines->second);
        // The /1 /? tail shows that /? brings the help screen even after a valid port switch.
        for (const char* tail : {"", " /?", " /1 /?"}) {
            // COMINFO without switches shows the ports (its own tests).
            if (e.program->looksOnly && tail[0] == '\0') continue;
            SCOPED_TRACE(std::string("\"") + tail + "\"");
            FrameRun run = RunFrame(*e.program, BareMachine(), tail);
            // The whole output is compared at once, so a change in any usage line, blank line or
            // trailing space fails the test.
            EXPECT_EQ(run.Output(), SCROLL + Banner(e.name) + Paused(usage));
            EXPECT_EQ(run.sim.machine->IoAccesses(), 0u);  // ended before the COM4 probe
            // Exactly one key wait: the pause after the usage text, and no other input.
            EXPECT_EQ(run.sim.machine->KeyWaits(), 1u);
        }
    }
}

}  // namespace
