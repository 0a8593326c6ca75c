"""The DOSBox cases. Each one is also run on pcsim and compared byte for byte
(harness.py); the check functions here add what a user would see, so that a
fault that both builds share is still caught."""

from harness import Case, Checker, Run

SCREEN_CLEAR = b"\n" * 26
PAUSE_END = b"\r\nPress a key to continue...\r" + b" " * 26
BANNER_NAME = b"\xba     BIOSXCHG     "  # the middle box line: border, 5 blanks, name, 5 blanks

DOSBOX_BIOS_WORDS = [0x03F8, 0x02F8, 0x0000, 0x0000]

BIOSXCHG_HELP = b"".join(line + b"\r\n" for line in [
    b"",
    b"BIOSXCHG exchanges two port addresses in the BIOS data area for DOS use.",
    b"",
    b"  Command:  BIOSXCHG /d1 /d2",
    b"            where \"d1\" and \"d2\" are the DOS port numbers (1-4) to exchange.",
    b"",
    b"Example 1: Exchange the DOS Com1 port address with Com3",
    b"           BIOSXCHG /1 /3     -OR-     BIOSXCHG /3 /1",
    b"",
    b"Example 2: Exchange the DOS Com4 port address with Com2",
    b"           BIOSXCHG /2 /4     -OR-     BIOSXCHG /4 /2",
    b"",
])
SWAPPED = b"    The port assignments were successfully swapped for DOS use!\r\n"
SWITCH_ERROR = (b"\r\nAn error was detected in the command line switches. Start the program with no\r\n"
                b"switches to see the proper format and allowable values for the command line.\r\n\r\n")
ENV_WARNING = b" - WARNING: ignored. Invalid environment variable.\r\n"


def screen_and_banner(run: Run, t: Checker, at: int) -> int:
    """Checks the screen clear and the banner box at offset `at`; returns the
    offset after the box's last line."""
    t.equal(run.out[at:at + 28], SCREEN_CLEAR + b"\r\n", "screen clear before the banner at byte %d" % at)
    middle = run.out.find(BANNER_NAME, at)
    t.expect(middle > at, "banner with the name BIOSXCHG after byte %d" % at)
    bottom = run.out.find(b"\xc8", middle)
    return run.out.find(b"\xbc\r\n", bottom) + 3


def ends_with_one_pause(run: Run, t: Checker) -> None:
    t.expect(run.out.endswith(PAUSE_END), "the run ends with the key pause prompt, erased")
    t.equal(run.out.count(b"Press a key"), 1, "key pauses")
    t.equal(run.exit_code, 0, "exit code")


def check_swap(run: Run, t: Checker) -> None:
    screen_and_banner(run, t, 0)
    t.expect(run.out.endswith(SWAPPED + PAUSE_END), "the success message ends the output")
    ends_with_one_pause(run, t)
    t.equal(run.before.bios, DOSBOX_BIOS_WORDS, "BIOS COM words before")
    t.equal(run.after.bios, [0x02F8, 0x03F8, 0x0000, 0x0000], "BIOS COM words after")


def check_help(run: Run, t: Checker) -> None:
    t.equal(len(BIOSXCHG_HELP), 415, "length of the help text as written here")
    screen_and_banner(run, t, 0)
    t.expect(run.out.endswith(BIOSXCHG_HELP + PAUSE_END), "the help text, then the key pause")
    ends_with_one_pause(run, t)
    t.equal(run.after.bios, DOSBOX_BIOS_WORDS, "BIOS COM words after")


def check_switch_error(run: Run, t: Checker) -> None:
    screen_and_banner(run, t, 0)
    t.expect(run.out.endswith(SWITCH_ERROR + PAUSE_END), "the switch-error message, then the key pause")
    t.expect(SWAPPED not in run.out, "no success message")
    ends_with_one_pause(run, t)
    t.equal(run.after.bios, DOSBOX_BIOS_WORDS, "BIOS COM words after")


def check_invalid_variable(run: Run, t: Checker) -> None:
    text = b"XJVCOM9=/A2E8"
    t.expect(run.out.startswith(text + SCREEN_CLEAR), "the variable text first, then the screen clear")
    after_banner = screen_and_banner(run, t, len(text))
    t.equal(run.out[after_banner:after_banner + 2], b"\r\n", "line end after the box")
    warning = run.out.find(ENV_WARNING)
    t.expect(warning > after_banner, "the warning line after the first banner")
    # Then the normal run: its own screen clear and banner, and the swap.
    if warning > 0:
        screen_and_banner(run, t, warning + len(ENV_WARNING))
    t.expect(run.out.endswith(SWAPPED + PAUSE_END), "the success message ends the output")
    ends_with_one_pause(run, t)
    t.equal(run.after.bios, [0x02F8, 0x03F8, 0x0000, 0x0000], "BIOS COM words after")


def check_guards_and_uarts(run: Run, t: Checker) -> None:
    t.expect(run.out.endswith(SWAPPED + PAUSE_END), "the success message ends the output")
    ends_with_one_pause(run, t)
    t.equal(run.after.bios, [0x02F8, 0x03F8, 0x0000, 0x0000], "BIOS COM words after /2 /1")
    # The break guards are put back: BREAK as set before the run, and the
    # Ctrl-Break vector (DOS restores INT 23h from the PSP by itself, so
    # only 1Bh shows a missing restore).
    t.equal(run.after.break_state, 1, "BREAK after the run")
    t.equal(run.after.vector(0x1B), run.before.vector(0x1B), "INT 1Bh vector after the run")
    # Exchanging BIOS words touches no UART; the COM4 probe finds nothing at
    # 2E8 (serial4 disabled), which the log does not show.
    for port in (1, 2):
        accesses = run.serial(port).accesses
        t.equal(accesses[:3], [], "register accesses of the program on COM%d" % port)


CASES = [
    Case("biosxchg-swap-1-2", "BIOSXCHG", "/1 /2", check=check_swap),
    Case("biosxchg-help", "BIOSXCHG", "/?", check=check_help),
    Case("biosxchg-switch-error", "BIOSXCHG", "/9", check=check_switch_error),
    Case("biosxchg-invalid-variable", "BIOSXCHG", "/1 /2", env=("XJVCOM9=/A2E8",), check=check_invalid_variable),
    Case("biosxchg-guards-and-uarts", "BIOSXCHG", "/2 /1", break_on=True, dump_items="VEC 1B",
         serial_log=(1, 2), check=check_guards_and_uarts),
]
