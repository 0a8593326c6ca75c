"""The DOSBox cases. Each one is also run on pcsim and compared byte for byte
(harness.py); the check functions here add what a user would see, so that a
fault that both builds share is still caught."""

import re
from typing import Dict, Optional

from harness import IIR_FIFO_BITS, SERIAL_BASES, Case, Checker, Run

SCREEN_CLEAR = b"\n" * 26
PAUSE_END = b"\r\nPress a key to continue...\r" + b" " * 26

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


def banner_name(name: bytes) -> bytes:
    """The middle box line of the banner: border, 5 blanks, name, 5 blanks."""
    return b"\xba     " + name + b"     "


def screen_and_banner(run: Run, t: Checker, at: int, name: bytes = b"BIOSXCHG") -> int:
    """Checks the screen clear and the banner box at offset `at`; returns the
    offset after the box's last line."""
    t.equal(run.out[at:at + 28], SCREEN_CLEAR + b"\r\n", "screen clear before the banner at byte %d" % at)
    middle = run.out.find(banner_name(name), at)
    t.expect(middle > at, "banner with the name %s after byte %d" % (name.decode(), at))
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


# ---------------------------------------------------------------------------
# BAUDSET, FRAMESET, DTR, UartInit and BIOSPORT
# ---------------------------------------------------------------------------

RATE_CHANGED = b"\r\n\n     Port data rate successfully changed!\r\n"
RATE_NOT_DETECTED = (b"\r\n\n     The port specified in the command line was not detected. Verify\r\n\r\n\n"
                     b"     that the port address is set correctly.\r\n")
RATE_MUST_SPECIFY = b"\r\n\n     You must specify a comm port. The data rate was not changed.\r\n"
FORMAT_CHANGED = b"\r\n\n     The port character format was changed!\r\n"
FORMAT_INVALID = b"\r\n\n     The port format was not changed. The format specified was not valid.\r\n"
DTR_SET_ON = b"\r\n\n             The DTR line was set \"On\" for "
DTR_SET_OFF = b"\r\n\n             The DTR line was set \"Off\" for "
ALL_RESET = b"\r\n\n            All ports were successfully reset!\r\n"
INSTALLED = b"\r\n     The port was successfully installed for DOS use!\r\n"
DOS_PORT_NUMBER = b"\r\n     You must specify a DOS port of 1-4. See the User Guide for details.\r\n"

DOSBOX_UART = {"DIV": 0x000C, "LCR": 0x03, "MCR": 0x00, "IER": 0x00}  # a dummy port after boot
SCRATCH_TEST_VALUE = 0x55  # detection's scratch register test leaves it in SCR

COM_PARAMETERS = re.compile(r"New COM parameters: baudrate\s+(\d+), parity (\w+), wordlen (\d), stopbits (\S+)")


def ends_with_message(run: Run, t: Checker, name: bytes, message: bytes) -> None:
    """Screen clear and banner first, the one result message last, exit 0."""
    screen_and_banner(run, t, 0, name)
    t.expect(run.out.endswith(message + PAUSE_END), "the run ends with %s and the key pause" % show_text(message))
    ends_with_one_pause(run, t)


def show_text(message: bytes) -> str:
    return repr(message.strip()[:60])


def registers(run: Run, when: str, port: int) -> Dict[str, int]:
    """DIV, LCR, MCR and IER of a port in the dump before or after the run."""
    regs = (run.before if when == "before" else run.after).uart(SERIAL_BASES[port])
    return {k: regs[k] for k in ("DIV", "LCR", "MCR", "IER")}


def com_parameters(run: Run, port: int) -> Optional[tuple]:
    """The line settings of DOSBox's last "New COM parameters" line written
    while the program ran: (rate, parity, word length, stop bits)."""
    line = run.serial(port).last_event("New COM parameters")
    m = COM_PARAMETERS.match(line or "")
    return (int(m.group(1)), m.group(2), int(m.group(3)), m.group(4)) if m else None


def last_line(run: Run, port: int, word: str) -> Optional[str]:
    """DOSBox's last event line of the run on a port that begins with the
    word, such as "DTR 0." or "break off." (a "%" in front, which DOSBox
    puts on some modem-control lines, left out)."""
    texts = [text.lstrip("%") for _, text in run.serial(port).events if text.lstrip("%").startswith(word)]
    return texts[-1] if texts else None


def untouched(run: Run, t: Checker, port: int) -> None:
    """The program made no access at all to a logged port's registers."""
    t.equal(len(run.serial(port).accesses), 0, "register accesses of the program on COM%d" % port)
    t.equal(registers(run, "after", port), registers(run, "before", port), "COM%d registers" % port)


def last_fcr_writes(run: Run, port: int, count: int = 0) -> str:
    """The last `count` FCR values (0: all) the program wrote to a port, as
    "00 CF"."""
    return " ".join("%02X" % v for v in run.fcr_writes(port)[-count:])


def probed(run: Run, t: Checker, port: int) -> None:
    """Detection ran on the port: it reached its FIFO test (FCR 00, then the
    FIFOs on with trigger 14 inside a loopback window) and its scratch test."""
    t.expect(0x00 in run.fcr_writes(port) and 0xCF in run.fcr_writes(port),
             "COM%d: detection's FCR writes 00 and CF, got %s" % (port, last_fcr_writes(run, port)))
    t.equal(run.after.uart(SERIAL_BASES[port])["SCR"], SCRATCH_TEST_VALUE, "COM%d SCR after detection" % port)


def check_rate(port: int, divisor: int, rate: int, other: int):
    def check(run: Run, t: Checker) -> None:
        ends_with_message(run, t, b"BAUDSET", RATE_CHANGED)
        t.expect(registers(run, "before", port)["DIV"] != divisor, "COM%d divisor differs before the run" % port)
        t.equal(registers(run, "after", port), dict(registers(run, "before", port), DIV=divisor),
                "COM%d registers after the run: the divisor alone changed" % port)
        t.equal(com_parameters(run, port), (rate, "none", 8, "1"), "COM%d: DOSBox's last line settings" % port)
        probed(run, t, port)
        untouched(run, t, other)
    return check


def check_rate_all_ports(run: Run, t: Checker) -> None:
    ends_with_message(run, t, b"BAUDSET", RATE_CHANGED)
    for port in (1, 2):
        t.equal(registers(run, "after", port), dict(DOSBOX_UART, DIV=0x0006), "COM%d registers after" % port)
        t.equal(com_parameters(run, port), (19200, "none", 8, "1"), "COM%d: DOSBox's last line settings" % port)
        probed(run, t, port)


def check_rate_refused(message: bytes):
    # No port is looked at and none is set; the BIOS words stay. For
    # baudset-no-uart: COM3 has no UART (serial3 disabled, reads FFh) and its
    # BIOS slot is 0, so the fallback address 0 is refused without I/O, and
    # the COM4 probe meets no UART at 2EEh either. For baudset-address-0: /A0
    # names the port at address 0, which detection refuses without an access,
    # as every address below 100h (not every port, as if no address had been
    # given); the variables give ports 5 to 7 the address 0, and an empty
    # entry is no match, so they are no port numbers (three would be a switch
    # error).
    def check(run: Run, t: Checker) -> None:
        ends_with_message(run, t, b"BAUDSET", message)
        t.expect(RATE_CHANGED not in run.out, "no completion message")
        t.equal(run.after.bios, DOSBOX_BIOS_WORDS, "BIOS COM words after")
        for port in (1, 2):
            untouched(run, t, port)
    return check


def check_rate_bios_fallback(run: Run, t: Checker) -> None:
    # Port 3's table address 3E8h answers nothing (serial3 disabled); BIOS
    # slot 3 names 2F8h, so the port loop detects COM2's UART there and sets
    # its rate. Nothing plausible was measured at 3E8h (IIR read FFh), so the
    # FIFO state is measured again at 2F8h: found off, termination switches
    # off the FIFOs that identification had switched on.
    ends_with_message(run, t, b"BAUDSET", RATE_CHANGED)
    t.equal(registers(run, "after", 2), dict(registers(run, "before", 2), DIV=0x000C), "COM2 registers after")
    t.equal(com_parameters(run, 2), (9600, "none", 8, "1"), "COM2: DOSBox's last line settings")
    probed(run, t, 2)
    t.equal(last_fcr_writes(run, 2, 1), "00", "COM2: the last FCR write puts the FIFOs back off")
    untouched(run, t, 1)
    t.equal(run.after.bios, [0x03F8, 0x02F8, 0x02F8, 0x0000], "BIOS COM words after")


def check_rate_fifo_on(run: Run, t: Checker) -> None:
    # COM1's FIFOs were on with trigger 14 (FCR C7h before the run): the
    # measurement in loopback finds 15 bytes written at the received-data
    # indication (class 14), and termination writes FCR 00h, then CFh.
    ends_with_message(run, t, b"BAUDSET", RATE_CHANGED)
    t.equal(run.before.uart(0x3F8)["IIR"] & IIR_FIFO_BITS, IIR_FIFO_BITS, "COM1 FIFOs on before the run")
    t.equal(registers(run, "after", 1), dict(DOSBOX_UART, DIV=0x000C), "COM1 registers after")
    t.equal(last_fcr_writes(run, 1, 2), "00 CF", "COM1: FCR writes of the FIFO restoration")
    thr = [a for a in run.serial(1).accesses if a.register == "THR" and a.op == "write"]
    t.equal(len(thr), 15, "COM1: bytes sent in the trigger measurement")


def check_rate_fifos_all_ports(run: Run, t: Checker) -> None:
    ends_with_message(run, t, b"BAUDSET", RATE_CHANGED)
    for port, fcr in ((1, "00 8F"), (2, "00 4F")):
        t.equal(registers(run, "after", port)["DIV"], 0x000C, "COM%d divisor after" % port)
        t.equal(last_fcr_writes(run, port, 2), fcr, "COM%d: FCR writes of the FIFO restoration" % port)


def check_format_7e1(run: Run, t: Checker) -> None:
    ends_with_message(run, t, b"FRAMESET", FORMAT_CHANGED)
    t.equal(registers(run, "after", 2), dict(DOSBOX_UART, LCR=0x1A), "COM2 registers after /F7E1")
    t.equal(com_parameters(run, 2), (9600, "even", 7, "1"), "COM2: DOSBox's last line settings")
    probed(run, t, 2)
    untouched(run, t, 1)


def check_format_missing(run: Run, t: Checker) -> None:
    # Detection finds COM1 and then FRAMESET ends the run: the last LCR
    # write is detection's restoration of the value found.
    ends_with_message(run, t, b"FRAMESET", FORMAT_INVALID)
    t.expect(FORMAT_CHANGED not in run.out, "no completion message")
    t.equal(registers(run, "after", 1), registers(run, "before", 1), "COM1 registers after")
    lcr_writes = [a.value for a in run.serial(1).accesses if a.register == "LCR" and a.op == "write"]
    t.equal(lcr_writes[-1:], [0x1A], "COM1: the last LCR write puts back 1Ah")
    probed(run, t, 1)


LOOKED_AT = b"\r\n     The ports are shown as they were found. Nothing was changed.\r\n"


def check_cominfo(run: Run, t: Checker) -> None:
    # Every register the dump reads back, the scratch register included, is
    # as it was; the FIFO check shows the FIFOs as found.
    ends_with_message(run, t, b"COMINFO", LOOKED_AT)
    for port in (1, 2):
        fields = ("DIV", "LCR", "MCR", "IER", "SCR")
        before = run.before.uart(SERIAL_BASES[port])
        after = run.after.uart(SERIAL_BASES[port])
        t.equal({k: after[k] for k in fields}, {k: before[k] for k in fields}, "COM%d registers after" % port)
    t.expect(b"COM1 03F8 ISA table COM1 16550A on, 8 " in run.out, "COM1 shown with its FIFOs on at 8")


def check_cominfo_irq(run: Run, t: Checker) -> None:
    # The probe finds the line DOSBox was told for each port, and puts the
    # UARTs back as found.
    ends_with_message(run, t, b"COMINFO", LOOKED_AT)
    lines = run.out.split(b"\r\n")
    for port, irq in ((1, b"4"), (2, b"5")):
        at = next((i for i, line in enumerate(lines) if line.startswith(b"COM%d " % port)), None)
        t.expect(at is not None and at + 1 < len(lines), "COM%d shown" % port)
        if at is not None and at + 1 < len(lines):
            t.expect(lines[at + 1].startswith(b"     IRQ " + irq + b" "), "COM%d on IRQ %s: %r" % (port, irq.decode(), lines[at + 1]))
        before = run.before.uart(SERIAL_BASES[port])
        after = run.after.uart(SERIAL_BASES[port])
        fields = ("DIV", "LCR", "MCR", "IER", "SCR")
        t.equal({k: after[k] for k in fields}, {k: before[k] for k in fields}, "COM%d registers after" % port)


def check_dtr(mcr_after: int, word: bytes, dtr_event: str):
    def check(run: Run, t: Checker) -> None:
        ends_with_message(run, t, b"DTR", word + b"Com1.\r\n")
        t.equal(registers(run, "after", 1), dict(registers(run, "before", 1), MCR=mcr_after), "COM1 registers after")
        t.equal(last_line(run, 1, "DTR "), dtr_event, "COM1: DOSBox's last DTR line")
        mcr_writes = [a.value for a in run.serial(1).accesses if a.register == "MCR" and a.op == "write"]
        t.equal(mcr_writes[-1:], [mcr_after], "COM1: the last MCR write")
        probed(run, t, 1)
        untouched(run, t, 2)
    return check


def check_reset_all(run: Run, t: Checker) -> None:
    # 2400 bit/s 8N1, interrupts off, DTR, RTS and OUT2 low, OUT1 kept, FIFOs
    # off; UartInit empties its FIFO records, so termination writes no FCR.
    ends_with_message(run, t, b"UartInit", ALL_RESET)
    for port, mcr in ((1, 0x04), (2, 0x00)):
        t.equal(registers(run, "after", port), {"DIV": 0x0030, "LCR": 0x03, "MCR": mcr, "IER": 0x00},
                "COM%d registers after" % port)
        t.equal(com_parameters(run, port), (2400, "none", 8, "1"), "COM%d: DOSBox's last line settings" % port)
        t.equal(last_fcr_writes(run, port, 1), "00", "COM%d: the last FCR write switches the FIFOs off" % port)
    # COM2 had break on (LCR 43h), DTR and RTS on (MCR 03h).
    for word, line in (("break ", "break off."), ("DTR ", "DTR 0."), ("RTS ", "RTS 0.")):
        t.equal(last_line(run, 2, word), line, "COM2: DOSBox's last %sline" % word)


def check_reset_one(run: Run, t: Checker) -> None:
    ends_with_message(run, t, b"UartInit", b"\r\n\n            The Com2 port was successfully reset!\r\n")
    t.equal(registers(run, "after", 2), {"DIV": 0x0030, "LCR": 0x03, "MCR": 0x00, "IER": 0x00}, "COM2 after")
    t.equal(last_fcr_writes(run, 2, 1), "00", "COM2: the last FCR write switches the FIFOs off")
    untouched(run, t, 1)  # its FIFOs stay on (the common check reads IIR)


def check_bios_slot(slot: int, words_after: list, logged_untouched: tuple):
    def check(run: Run, t: Checker) -> None:
        ends_with_message(run, t, b"BIOSPORT", INSTALLED)
        t.expect(run.before.bios[slot - 1] != words_after[slot - 1], "slot %d differs before the run" % slot)
        t.equal(run.after.bios, words_after, "BIOS COM words after")
        probed(run, t, 3)
        t.equal(registers(run, "after", 3), registers(run, "before", 3), "COM3 registers after")
        for port in logged_untouched:
            untouched(run, t, port)
    return check


def check_bios_port_number(run: Run, t: Checker) -> None:
    ends_with_message(run, t, b"BIOSPORT", DOS_PORT_NUMBER)
    t.equal(run.after.bios, DOSBOX_BIOS_WORDS, "BIOS COM words after")
    for port in (1, 2):
        untouched(run, t, port)


def far_pointer(vector: Optional[tuple]) -> str:
    return "%04X:%04X" % vector if vector else "none"


def check_guards(break_state: int, name: bytes, message: bytes):
    def check(run: Run, t: Checker) -> None:
        # The programs switch BREAK off and take over INT 1Bh and 23h while
        # they run, and put all three back. DOS itself restores INT 23h from
        # the PSP when a program ends (DOSBox does too), so the 23h vector
        # would read unchanged even without the program's restore: only
        # INT 1Bh and BREAK show a missing one.
        ends_with_message(run, t, name, message)
        t.equal(run.before.break_state, break_state, "BREAK before the run")
        t.equal(run.after.break_state, break_state, "BREAK after the run")
        for vector in (0x1B, 0x23):
            t.equal(far_pointer(run.after.vector(vector)), far_pointer(run.before.vector(vector)),
                    "INT %02Xh vector after the run" % vector)
    return check


CASES = [
    Case("biosxchg-swap-1-2", "BIOSXCHG", "/1 /2", check=check_swap),
    Case("biosxchg-help", "BIOSXCHG", "/?", check=check_help),
    Case("biosxchg-switch-error", "BIOSXCHG", "/9", check=check_switch_error),
    Case("biosxchg-invalid-variable", "BIOSXCHG", "/1 /2", env=("XJVCOM9=/A2E8",), check=check_invalid_variable),
    Case("biosxchg-guards-and-uarts", "BIOSXCHG", "/2 /1", break_on=True, dump_items="VEC 1B",
         serial_log=(1, 2), check=check_guards_and_uarts),

    Case("baudset-1-9600", "BAUDSET", "/1 /S9600", uarts_before={1: {"div": 0x0030}}, serial_log=(1, 2),
         check=check_rate(1, 0x000C, 9600, other=2)),
    Case("baudset-1-2400", "BAUDSET", "/1 /S2400", serial_log=(1, 2), check=check_rate(1, 0x0030, 2400, other=2)),
    Case("baudset-2-19200", "BAUDSET", "/2 /S19200", serial_log=(1, 2),
         check=check_rate(2, 0x0006, 19200, other=1)),
    Case("baudset-all-ports", "BAUDSET", "/S19200", serial_log=(1, 2), check=check_rate_all_ports),
    Case("baudset-no-uart", "BAUDSET", "/3 /S9600", serial_log=(1, 2),
         check=check_rate_refused(RATE_NOT_DETECTED)),
    Case("baudset-address-0", "BAUDSET", "/A0 /S19200", env=("XJVCOM5=/A0", "XJVCOM6=/A0", "XJVCOM7=/A0"),
         serial_log=(1, 2), check=check_rate_refused(RATE_MUST_SPECIFY)),
    Case("baudset-bios-fallback", "BAUDSET", "/3 /S9600", bios_before={3: 0x02F8},
         uarts_before={2: {"div": 0x0030}}, serial_log=(1, 2),
         check=check_rate_bios_fallback),
    Case("baudset-fifo-on", "BAUDSET", "/1 /S9600", uarts_before={1: {"div": 0x0030, "fifo": 14}},
         serial_log=(1,), check=check_rate_fifo_on),
    Case("baudset-fifos-all-ports", "BAUDSET", "/0 /S9600",
         uarts_before={1: {"div": 0x0030, "fifo": 8}, 2: {"div": 0x0060, "fifo": 4}}, serial_log=(1, 2),
         check=check_rate_fifos_all_ports),
    Case("frameset-2-7e1", "FRAMESET", "/2 /F7E1", serial_log=(1, 2), check=check_format_7e1),
    Case("frameset-no-format", "FRAMESET", "/1", uarts_before={1: {"lcr": 0x1A}}, serial_log=(1,),
         check=check_format_missing),
    Case("dtr-1-off", "DTR", "/1 /OFF", uarts_before={1: {"mcr": 0x0B}}, serial_log=(1, 2),
         check=check_dtr(0x0A, DTR_SET_OFF, "DTR 0.")),
    Case("dtr-1-on", "DTR", "/1", uarts_before={1: {"mcr": 0x0A}}, serial_log=(1, 2),
         check=check_dtr(0x0B, DTR_SET_ON, "DTR 1.")),
    Case("cominfo-all-ports", "COMINFO", "", uarts_before={1: {"lcr": 0x1A, "mcr": 0x0B, "fifo": 8},
                                                          2: {"div": 0x0030, "ier": 0x01}},
         serial_log=(1, 2), check=check_cominfo),
    Case("cominfo-irq-lines", "COMINFO", "", serial={2: "dummy irq:5"}, uarts_before={1: {"mcr": 0x03}},
         serial_log=(1, 2), check=check_cominfo_irq),
    Case("uartinit-all-ports", "UARTINIT", "/0",
         uarts_before={1: {"lcr": 0x1A, "mcr": 0x07, "ier": 0x05, "fifo": 8},
                       2: {"div": 0x0006, "lcr": 0x43, "mcr": 0x03}},
         leaves_fifos_off=True, serial_log=(1, 2), check=check_reset_all),
    Case("uartinit-one-port", "UARTINIT", "/2", uarts_before={1: {"fifo": 14}, 2: {"fifo": 4, "ier": 0x01}},
         leaves_fifos_off=True, serial_log=(1, 2), check=check_reset_one),
    Case("biosport-3", "BIOSPORT", "/3", serial={3: "dummy"}, bios_before={3: 0x0000}, serial_log=(1, 2, 3),
         check=check_bios_slot(3, [0x03F8, 0x02F8, 0x03E8, 0x0000], (1, 2))),
    Case("biosport-2-address-3e8", "BIOSPORT", "/2 /A3E8", serial={3: "dummy"}, serial_log=(1, 2, 3),
         check=check_bios_slot(2, [0x03F8, 0x03E8, 0x03E8, 0x0000], (1, 2))),
    Case("biosport-5", "BIOSPORT", "/5", serial_log=(1, 2), check=check_bios_port_number),
    Case("guards-break-on", "DTR", "/2 /OFF", break_on=True, dump_items="VEC 1B VEC 23",
         check=check_guards(1, b"DTR", DTR_SET_OFF + b"Com2.\r\n")),
    Case("guards-break-off", "FRAMESET", "/1 /F8N2", break_on=False, dump_items="VEC 1B VEC 23",
         check=check_guards(0, b"FRAMESET", FORMAT_CHANGED)),
]
