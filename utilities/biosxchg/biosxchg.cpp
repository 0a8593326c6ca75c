// BIOSXCHG: exchanges two COM address words of the BIOS data area.
#include "frame/console.h"
#include "frame/run_state.h"
#include "frame/startup.h"
#include "pc/bios_data.h"
#include "pc/machine.h"
#include "platform/platform.h"
#include "utilities/programs.h"

namespace {

constexpr Text NAME = MakeText("BIOSXCHG");

// Both messages begin with four blanks and no line break.
constexpr Text PORT_NUMBER_MESSAGE =
    MakeText("    You must specify a DOS port of 1-4. See the User Guide for details.\r\n");
constexpr Text SUCCESS_MESSAGE =
    MakeText("    The port assignments were successfully swapped for DOS use!\r\n");

constexpr Text HELP = MakeText(
    "\r\n"
    "BIOSXCHG exchanges two port addresses in the BIOS data area for DOS use.\r\n"
    "\r\n"
    "  Command:  BIOSXCHG /d1 /d2\r\n"
    "            where \x22"
    "d1\x22 and \x22"
    "d2\x22 are the DOS port numbers (1-4) to exchange.\r\n"
    "\r\n"
    "Example 1: Exchange the DOS Com1 port address with Com3\r\n"
    "           BIOSXCHG /1 /3     -OR-     BIOSXCHG /3 /1\r\n"
    "\r\n"
    "Example 2: Exchange the DOS Com4 port address with Com2\r\n"
    "           BIOSXCHG /2 /4     -OR-     BIOSXCHG /4 /2\r\n"
    "\r\n");
static_assert(HELP.length == 415, "the help screen is 415 characters");

// Accepts only slots 1 to BIOS_COM_SLOTS, so a missing switch (0) and an out-of-range number both
// fail the check in RunBiosxchg.
bool IsBiosSlot(uint8_t port) {
    return port >= 1 && port <= BIOS_COM_SLOTS;
}

void RunBiosxchg() {
    DetectHost();
    // The first and second port switches name the two BIOS COM words; their order does not matter,
    // as the help's paired examples show.
    const uint8_t a = Frame.command.selectedPort;
    const uint8_t b = Frame.command.secondPort;
    if (!IsBiosSlot(a) || !IsBiosSlot(b)) {
        ShowMessageAndPause(PORT_NUMBER_MESSAGE);
        Terminate();
    }
    // Both words are read before either is written, so the second write still has the first slot's
    // old value; with Com1 = 3F8 and Com3 = 3E8, /1 /3 leaves Com1 = 3E8 and Com3 = 3F8.
    const uint16_t va = ReadBiosWord(BiosComOffset(a));
    const uint16_t vb = ReadBiosWord(BiosComOffset(b));
    // Naming one slot twice just writes its own value back.
    WriteBiosWord(BiosComOffset(b), va);
    WriteBiosWord(BiosComOffset(a), vb);
    ShowMessageAndPause(SUCCESS_MESSAGE);
    Terminate();
}

}  // namespace

const Program BIOSXCHG_PROGRAM = {NAME, HELP, COMMAND_LINE_ERROR, nullptr, false, RunBiosxchg, false};
