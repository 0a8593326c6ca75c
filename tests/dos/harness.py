#!/usr/bin/env python3
"""Runs the DOS .COM files in DOSBox and compares them with pcsim.

Every case gets a fresh headless DOSBox with a fresh folder mounted as C:
that holds the program under test, KEYFEED.COM (the resident key injector)
and DUMPST.COM (the state dump), and a batch file that runs them. What the
program writes to standard output in DOSBox must equal, byte for byte, what
pcsim prints for the same command on dosbox-machine.json (DOSBox's machine as
measured); the machine state dumped after the run must equal pcsim's report;
the hand-written anchors of each case (cases.py) must hold as well.

Usage: harness.py BUILD_DIR [-j N] [--cycles N|max] [--list] [NAME...]
NAME selects the cases whose name contains it. The folders of the last run
stay in BUILD_DIR/dos-runs/<case>/ (dos-runs-cycles-N/ at a speed other than
the default); `dosbox -conf dosbox.conf` there runs a case again by hand
(with SDL_VIDEODRIVER=dummy for no window).
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Dict, List, Optional, Tuple

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent

# The fixed base of each of DOSBox's serial ports.
SERIAL_BASES = {1: 0x3F8, 2: 0x2F8, 3: 0x3E8, 4: 0x2E8}
DEFAULT_SERIAL = {1: "dummy", 2: "dummy", 3: "disabled", 4: "disabled"}
# The register accesses of one DUMPST UART item (dumpst.cpp DumpUart) as
# DOSBox's serial log names them: LCR read, LCR write, DLL, DLM, LCR write,
# IER, LCR write, MCR, IIR, SCR.
UART_DUMP_SEQUENCE = (("LCR", "read"), ("LCR", "write"), ("DLL", "read"), ("DLM", "read"), ("LCR", "write"),
                      ("IER", "read"), ("LCR", "write"), ("MCR", "read"), ("ISR", "read"), ("SPR", "read"))
UART_DUMP_ACCESSES = len(UART_DUMP_SEQUENCE)
# The IIR bits 7-6 read 11 while the FIFOs are on.
IIR_FIFO_BITS = 0xC0
# FCR: bit 0 enables the FIFOs, bits 7-6 are the receive trigger level.
FCR_ENABLE = 0x01
FCR_TRIGGER_MASK = 0xC0
FCR_TRIGGER_BITS = {1: 0x00, 4: 0x40, 8: 0x80, 14: 0xC0}
# A UART's state before the run (Case.uarts_before): the DUMPST item that
# sets each field, in the order they are written, and its register accesses.
# The divisor goes first: its item puts back the LCR it found.
UART_SETUP_ITEMS = (("div", "DIV", (("LCR", "read"), ("LCR", "write"), ("DLL", "write"), ("DLM", "write"),
                                    ("LCR", "write"))),
                    ("lcr", "LCR", (("LCR", "write"),)), ("mcr", "MCR", (("MCR", "write"),)),
                    ("ier", "IER", (("IER", "write"),)), ("fifo", "FCR", (("FCR", "write"),)))
# DOSBox runs emulated time at wall-clock pace; one tick is 54.9 ms.
KEY_INTERVAL_TICKS = 4
# Emulated instructions per millisecond ([cpu] cycles=fixed N), or "max" for
# as many as the host manages. --cycles picks another speed.
DEFAULT_CYCLES = "3000"


# ---------------------------------------------------------------------------
# Cases and their results
# ---------------------------------------------------------------------------


@dataclass
class Case:
    name: str
    program: str  # the .COM's name without extension, e.g. "BIOSXCHG"
    args: str = ""  # the command line after the program's name
    env: Tuple[str, ...] = ()  # NAME=VALUE, set in the batch file before the run
    break_on: Optional[bool] = None  # DOS BREAK set before the run; None: as booted
    serial: Dict[int, str] = field(default_factory=dict)  # e.g. {3: "dummy"}
    serial_log: Tuple[int, ...] = ()  # ports logged by dosbox-debug (dbgall)
    # State given to the machine before the run, by DUMPST items in the batch
    # file and the same values in pcsim's machine file. Per serial port:
    # {"div": 0x30, "lcr": 0x1A, "mcr": 0x07, "ier": 0x05, "fifo": 14}, where
    # fifo is the receive trigger level of FIFOs switched on with FCR.
    uarts_before: Dict[int, Dict[str, int]] = field(default_factory=dict)
    bios_before: Dict[int, int] = field(default_factory=dict)  # COM word slot: value
    # The FIFOs of each port after the run, for the check of the last FCR
    # write; None: as found (the default), 0: off, else the trigger level on.
    fifo_after: Dict[int, Optional[int]] = field(default_factory=dict)
    leaves_fifos_off: bool = False  # UartInit: every port it reset ends with FIFOs off
    dump_items: str = ""  # DUMPST items beyond BIOS, BREAK and each UART
    dump_before: bool = True
    timeout: float = 30.0
    check: Optional[Callable[["Run", "Checker"], None]] = None  # the anchors

    def __post_init__(self) -> None:
        # DOSBox drops the blanks at the end of a command tail, and the batch
        # line must not redirect anything but the standard output.
        if self.args != self.args.rstrip() or any(c in self.args for c in "<>|"):
            raise ValueError("case %s: arguments end in a blank or redirect" % self.name)

    def serial_config(self) -> Dict[int, str]:
        config = dict(DEFAULT_SERIAL)
        config.update(self.serial)
        return config

    def uart_bases(self) -> List[int]:
        return [SERIAL_BASES[n] for n, kind in sorted(self.serial_config().items()) if kind != "disabled"]

    def setup_items(self) -> List[str]:
        """The DUMPST items that give the machine its state before the run."""
        items = ["SETBIOS %d %04X" % (slot, value) for slot, value in sorted(self.bios_before.items())]
        for n, fields in sorted(self.uarts_before.items()):
            unknown = set(fields) - {key for key, _, _ in UART_SETUP_ITEMS}
            if unknown:
                raise ValueError("case %s: unknown UART fields %s" % (self.name, sorted(unknown)))
            for key, item, _ in UART_SETUP_ITEMS:
                if key in fields:
                    value = fields[key]
                    if key == "fifo":
                        value = FCR_TRIGGER_BITS[value] | 0x07  # on, both FIFOs reset
                    text = "%04X" % value if key == "div" else "%02X" % value
                    items.append("%s %X %s" % (item, SERIAL_BASES[n], text))
        return items

    def setup_sequence(self, port: int) -> List[Tuple[str, str]]:
        """The register accesses the setup items make on a port."""
        fields = self.uarts_before.get(port, {})
        return [access for key, _, accesses in UART_SETUP_ITEMS if key in fields for access in accesses]

    def setup_accesses(self, port: int) -> int:
        return len(self.setup_sequence(port))

    def dump_command(self) -> str:
        items = ["BIOS", "BREAK"] + ["UART %X" % base for base in self.uart_bases()]
        if self.dump_items:
            items.append(self.dump_items)
        return " ".join(items)


class Dump:
    """DUMPST's lines: BIOS words, BREAK, UART registers, vectors."""

    def __init__(self, text: str):
        self.lines = [line for line in text.replace("\r", "").split("\n") if line]
        self.items: Dict[str, object] = {}
        for line in self.lines:
            words = line.split()
            kind = words[0]
            if kind == "BIOS":
                self.items["BIOS"] = [int(w, 16) for w in words[1:5]]
            elif kind == "BREAK":
                self.items["BREAK"] = int(words[1], 16)
            elif kind == "UART":
                regs = {words[i]: int(words[i + 1], 16) for i in range(2, len(words) - 1, 2)}
                self.items["UART %04X" % int(words[1], 16)] = regs
            elif kind == "VEC":
                segment, offset = words[2].split(":")
                self.items["VEC %02X" % int(words[1], 16)] = (int(segment, 16), int(offset, 16))
            else:
                raise ValueError("DUMPST printed " + line)

    @property
    def bios(self) -> Optional[List[int]]:
        return self.items.get("BIOS")

    @property
    def break_state(self) -> Optional[int]:
        return self.items.get("BREAK")

    def uart(self, base: int) -> Optional[Dict[str, int]]:
        return self.items.get("UART %04X" % base)

    def vector(self, number: int) -> Optional[Tuple[int, int]]:
        return self.items.get("VEC %02X" % number)


@dataclass
class SerialAccess:
    time: float  # emulated milliseconds
    register: str  # DOSBox's name: THR RHR IER ISR FCR LCR MCR LSR !LSR MSR SPR DLL DLM
    op: str  # "read" or "write"
    value: int


# Each line starts with the emulated time in ms (DOSBox's PIC_FullIndex) and
# the host's SDL ticks. At a low cycles setting the time reads negative for
# the first milliseconds after boot (-9.000 at 300 cycles), when the batch
# file's setup items may already run.
SERIAL_ACCESS = re.compile(r"^\s*(-?[\d.]+) \[\s*\d+\] (read|write) +0x([ 0-9a-f]+) (?:from|to) (\S+)\.$")
SERIAL_EVENT = re.compile(r"^\s*(-?[\d.]+) \[\s*\d+\] (.*?)\s*$")


class SerialLog:
    """A dosbox-debug serial log: register accesses and the other lines
    (events such as "New COM parameters: ...", "DTR 1.") in file order."""

    def __init__(self, entries: List[object]):
        self.entries = entries  # SerialAccess or (time, text)

    @staticmethod
    def parse(text: str) -> "SerialLog":
        entries: List[object] = []
        for line in text.splitlines():
            m = SERIAL_ACCESS.match(line)
            if m:
                entries.append(SerialAccess(float(m.group(1)), m.group(4), m.group(2), int(m.group(3), 16)))
                continue
            m = SERIAL_EVENT.match(line)
            if m and m.group(2) and not m.group(2).startswith(("read ", "write ")):
                entries.append((float(m.group(1)), m.group(2)))
            elif line.strip():
                # A line left out would shift every cut by register counts
                # (Run.serial) onto the wrong accesses.
                raise ValueError("serial log line not understood: %r" % line)
        return SerialLog(entries)

    @property
    def accesses(self) -> List[SerialAccess]:
        return [e for e in self.entries if isinstance(e, SerialAccess)]

    @property
    def events(self) -> List[Tuple[float, str]]:
        return [e for e in self.entries if not isinstance(e, SerialAccess)]

    def between(self, skip_first: int, skip_last: int) -> "SerialLog":
        """The part after the first skip_first accesses (and the events they
        caused) and before the last skip_last accesses; with skip_first 0 the
        boot lines before the first access are left out too."""
        positions = [i for i, e in enumerate(self.entries) if isinstance(e, SerialAccess)]
        if skip_first + skip_last > len(positions):
            raise ValueError("the log holds fewer accesses than the dumps make")
        if skip_first == 0:
            start = positions[0] if positions else len(self.entries)
        else:
            start = positions[skip_first - 1] + 1
            while start < len(self.entries) and not isinstance(self.entries[start], SerialAccess):
                start += 1
        end = positions[len(positions) - skip_last] if skip_last else len(self.entries)
        return SerialLog(self.entries[start:max(start, end)])

    def last_event(self, prefix: str) -> Optional[str]:
        texts = [text for _, text in self.events if text.startswith(prefix)]
        return texts[-1] if texts else None


@dataclass
class Run:
    case: Case
    folder: Path
    out: bytes  # OUT.TXT: the program's standard output in DOSBox
    exit_code: Optional[int]  # from IF ERRORLEVEL; None if not recorded
    before: Optional[Dump]
    after: Optional[Dump]
    serial_logs: Dict[int, SerialLog]  # port number: the whole log
    expected: bytes  # pcsim's standard output for the same command
    machine: dict  # the machine pcsim started from
    report: dict  # pcsim's machine after the run, with "run"

    def serial(self, port: int) -> SerialLog:
        """The accesses and events of the program under test on a port, the
        dumps before and after it left out."""
        words = self.case.dump_command().upper().split()
        items = sum(1 for i in range(len(words) - 1)
                    if words[i] == "UART" and int(words[i + 1], 16) == SERIAL_BASES[port])
        before = self.case.setup_sequence(port) + (list(UART_DUMP_SEQUENCE) * items if self.case.dump_before else [])
        after = list(UART_DUMP_SEQUENCE) * items
        log = self.serial_logs[port]
        # The cut is made by counting accesses: it holds only if the
        # accesses cut off are those of the setup and the dumps.
        accesses = [(a.register, a.op) for a in log.accesses]
        if len(accesses) < len(before) + len(after):
            raise ValueError("COM%d: the log holds fewer accesses than the setup and the dumps make" % port)
        if accesses[:len(before)] != before or accesses[len(accesses) - len(after):] != after:
            raise ValueError("COM%d: the accesses before or after the run are not those of the setup and "
                             "the dumps: %s ... %s" % (port, accesses[:len(before)],
                                                        accesses[len(accesses) - len(after):]))
        return log.between(len(before), len(after))

    def fcr_writes(self, port: int) -> List[int]:
        """The values the program under test wrote to a port's FCR."""
        return [a.value for a in self.serial(port).accesses if a.register == "FCR" and a.op == "write"]


class Checker:
    def __init__(self) -> None:
        self.failures: List[str] = []

    def expect(self, ok: bool, message: str) -> None:
        if not ok:
            self.failures.append(message)

    def equal(self, actual, expected, what: str) -> None:
        if actual != expected:
            self.failures.append("%s: got %s, expected %s" % (what, show(actual), show(expected)))

    def contains(self, data: bytes, part: bytes, what: str) -> None:
        if part not in data:
            self.failures.append("%s: %s not found" % (what, show(part)))


def show(value) -> str:
    if isinstance(value, bytes):
        text = repr(value)
        return text if len(text) <= 160 else text[:150] + "...' (%d bytes)" % len(value)
    if isinstance(value, list) and value and all(isinstance(v, int) for v in value):
        return "[" + " ".join("%04X" % v for v in value) + "]"
    if isinstance(value, dict) and value and all(isinstance(v, int) for v in value.values()):
        return " ".join("%s %02X" % item for item in value.items())
    return repr(value)


def first_difference(actual: bytes, expected: bytes) -> str:
    n = next((i for i, (a, b) in enumerate(zip(actual, expected)) if a != b), min(len(actual), len(expected)))
    lo = max(0, n - 24)
    return "differ at byte %d (DOSBox %d bytes, pcsim %d bytes):\n      DOSBox: %r\n      pcsim:  %r" % (
        n, len(actual), len(expected), actual[lo:n + 40], expected[lo:n + 40])


# ---------------------------------------------------------------------------
# Building the two test programs
# ---------------------------------------------------------------------------


def build_tools(out_dir: Path) -> Dict[str, Path]:
    """KEYFEED.COM and DUMPST.COM, which the build makes from tests/dos as it
    makes the programs (target dos_tools)."""
    built = {}
    for name in ("KEYFEED", "DUMPST"):
        com = out_dir / (name + ".COM")
        if not com.exists():
            raise SystemExit("%s is not built: ninja -C %s dos_tools" % (com, out_dir.parent))
        built[name] = com
    return built


# ---------------------------------------------------------------------------
# One case in DOSBox
# ---------------------------------------------------------------------------


def batch_file(case: Case) -> str:
    lines = ["@ECHO OFF", "KEYFEED %d" % KEY_INTERVAL_TICKS]
    lines += ["SET " + e for e in case.env]
    if case.break_on is not None:
        lines.append("DUMPST SETBREAK %d>SETBRK.TXT" % (1 if case.break_on else 0))
    if case.setup_items():
        lines.append("DUMPST %s>SETUP.TXT" % " ".join(case.setup_items()))
    if case.dump_before:
        lines.append("DUMPST %s>BEFORE.TXT" % case.dump_command())
    # DOSBox passes the tail without the blanks before ">".
    lines.append("%s %s>OUT.TXT" % (case.program, case.args) if case.args else case.program + ">OUT.TXT")
    # IF ERRORLEVEL n is true for an exit code of n or more; SET leaves the
    # code alone, so the last true line holds the exact code. No ">" on an
    # IF line: DOSBox creates the file even when the condition is false.
    lines.append("SET RC=0")
    lines += ["IF ERRORLEVEL %d SET RC=%d" % (n, n) for n in range(1, 256)]
    lines.append("ECHO %RC%>RC.TXT")
    lines.append("DUMPST %s>AFTER.TXT" % case.dump_command())
    lines.append("EXIT")
    return "".join(line + "\r\n" for line in lines)


def cycles_setting(cycles: str) -> str:
    return "max" if cycles == "max" else "fixed %d" % int(cycles)


def dosbox_config(case: Case, drive: Path, captures: Path, cycles: str) -> str:
    serial = []
    for n, kind in sorted(case.serial_config().items()):
        serial.append("serial%d=%s%s" % (n, kind, " dbgall" if n in case.serial_log else ""))
    return "\n".join([
        "[sdl]", "output=surface", "",
        "[dosbox]", "machine=svga_s3", "memsize=16", "captures=%s" % captures, "",
        "[cpu]", "core=normal", "cycles=%s" % cycles_setting(cycles), "",
        "[mixer]", "nosound=true", "",
        "[serial]"] + serial + ["",
        "[autoexec]", 'mount c "%s"' % drive, "c:", "RUN.BAT", "exit", ""])


def run_dosbox(case: Case, folder: Path, program: Path, tools: Dict[str, Path], cycles: str) -> Optional[str]:
    """Runs the case; returns a failure text when DOSBox did not end."""
    drive = folder / "c"
    captures = folder / "capture"
    drive.mkdir(parents=True)
    captures.mkdir()
    shutil.copy(program, drive / program.name)
    for com in tools.values():
        shutil.copy(com, drive / com.name)
    (drive / "RUN.BAT").write_bytes(batch_file(case).encode("ascii"))
    (folder / "dosbox.conf").write_text(dosbox_config(case, drive, captures, cycles))
    binary = "dosbox-debug" if case.serial_log else "dosbox"
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=str(folder),
               TERM="dumb")  # dosbox-debug's curses screen needs a TERM
    with open(folder / "dosbox.log", "wb") as log:
        process = subprocess.Popen([binary, "-conf", str(folder / "dosbox.conf")], cwd=folder, env=env,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        try:
            process.wait(timeout=case.timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            return "%s did not end within %g s (a hang, or a key pause that no key ended)" % (
                binary, case.timeout)
    if process.returncode != 0:
        return "%s ended with status %d (see %s)" % (binary, process.returncode, folder / "dosbox.log")
    return None


def read_serial_logs(captures: Path) -> Dict[int, SerialLog]:
    logs = {}
    for path in sorted(captures.glob("*.serlog.txt")):
        text = path.read_text(errors="replace")
        m = re.search(r"Serial(\d): BASE", text)
        if m:
            logs[int(m.group(1))] = SerialLog.parse(text)
    return logs


# ---------------------------------------------------------------------------
# The same command on pcsim
# ---------------------------------------------------------------------------


def machine_for(case: Case) -> dict:
    """dosbox-machine.json with the case's serial ports and BREAK state."""
    machine = json.loads((HERE / "dosbox-machine.json").read_text())
    template = dict(machine["uarts"][0])
    uarts = {int(u["base"], 0): u for u in machine["uarts"]}
    machine["uarts"] = []
    machine["biosCom"] = ["0x0000"] * 4
    for n, kind in sorted(case.serial_config().items()):
        if kind == "disabled":
            continue
        base = SERIAL_BASES[n]
        uart = dict(uarts.get(base, dict(template, base="0x%04X" % base)))
        # "dummy irq:5": the interrupt line DOSBox gives the port.
        for option in kind.split()[1:]:
            if option.startswith("irq:"):
                uart["irq"] = int(option[4:])
        machine["uarts"].append(uart)
        machine["biosCom"][n - 1] = "0x%04X" % base
    if case.break_on is not None:
        machine["breakState"] = 1 if case.break_on else 0
    for slot, value in case.bios_before.items():
        machine["biosCom"][slot - 1] = "0x%04X" % value
    for n, fields in case.uarts_before.items():
        base = SERIAL_BASES[n]
        index = next(i for i, u in enumerate(machine["uarts"]) if number(u["base"]) == base)
        uart = json.loads(json.dumps(machine["uarts"][index]))  # a copy, fifo included
        names = {"div": ("divisor", 4), "lcr": ("lcr", 2), "mcr": ("mcr", 2), "ier": ("ier", 2)}
        for key, (name, digits) in names.items():
            if key in fields:
                uart[name] = "0x%0*X" % (digits, fields[key])
        if "fifo" in fields:
            uart["fifo"] = {"enabled": True, "trigger": fields["fifo"]}
        machine["uarts"][index] = uart
    return machine


def run_pcsim(case: Case, folder: Path, pcsim: Path, machine: dict) -> Tuple[bytes, dict, Optional[str]]:
    machine_file = folder / "machine.json"
    report_file = folder / "pcsim-report.json"
    machine_file.write_text(json.dumps(machine, indent=2) + "\n")
    # DOSBox's command tail: one blank, then the arguments.
    tail = " " + case.args if case.args else ""
    command = [str(pcsim), "--raw", "--quiet", "--machine", str(machine_file), "--report", str(report_file),
               "--tail", tail]
    for e in case.env:
        command += ["--env", e]
    command.append(case.program)
    done = subprocess.run(command, capture_output=True, timeout=60)
    (folder / "pcsim-out.txt").write_bytes(done.stdout)
    if done.returncode != 0:
        return done.stdout, {}, "pcsim failed (%d): %s" % (done.returncode, done.stderr.decode(errors="replace"))
    return done.stdout, json.loads(report_file.read_text()), None


# ---------------------------------------------------------------------------
# Comparisons every case makes
# ---------------------------------------------------------------------------


def number(value) -> int:
    return int(value, 0) if isinstance(value, str) else int(value)


def compare_dump(dump: Dump, machine: dict, what: str, t: Checker) -> None:
    """The dumped BIOS words, BREAK and UART registers against a machine
    description (the machine file before the run, pcsim's report after)."""
    t.equal(dump.bios, [number(w) for w in machine["biosCom"]], what + " BIOS COM words")
    t.equal(dump.break_state, number(machine["breakState"]), what + " BREAK")
    for u in machine["uarts"]:
        base = number(u["base"])
        regs = dump.uart(base)
        if regs is None:
            t.failures.append("%s: no UART dump at %04X" % (what, base))
            continue
        expected = {"DIV": number(u["divisor"]), "LCR": number(u["lcr"]), "MCR": number(u["mcr"]),
                    "IER": number(u["ier"]), "SCR": number(u["scr"])}
        actual = {k: regs[k] for k in expected}
        t.equal(actual, expected, "%s UART %04X" % (what, base))
        fifo_on = bool(u["fifo"]["enabled"])
        t.equal(regs["IIR"] & IIR_FIFO_BITS, IIR_FIFO_BITS if fifo_on else 0,
                "%s UART %04X IIR FIFO bits" % (what, base))


def fifo_expected_after(run: Run, port: int) -> Optional[int]:
    """The FIFO state a port must end in: 0 off, else the trigger level;
    None when the before-dump does not show the port."""
    case = run.case
    if port in case.fifo_after and case.fifo_after[port] is not None:
        return case.fifo_after[port]
    if case.leaves_fifos_off and run.fcr_writes(port):
        return 0
    regs = run.before.uart(SERIAL_BASES[port]) if run.before else None
    if regs is None:
        return None
    if regs["IIR"] & IIR_FIFO_BITS != IIR_FIFO_BITS:
        return 0
    return case.uarts_before.get(port, {}).get("fifo", 1)


def check_fifos_put_back(run: Run, t: Checker) -> None:
    """Detection switches the FIFOs off and on again; the serial log's last
    FCR write of the program must leave each probed port's FIFOs as they
    were found (off, or on with the trigger level found), or off after
    UartInit. The after-dump's IIR bits 7-6 must agree."""
    for port in run.case.serial_log:
        expected = fifo_expected_after(run, port)
        if expected is None:
            continue
        writes = run.fcr_writes(port)
        if writes:
            last = writes[-1]
            if expected == 0:
                t.equal(last & FCR_ENABLE, 0, "COM%d: last FCR write %02X switches the FIFOs off" % (port, last))
            else:
                t.equal((last & FCR_ENABLE, last & FCR_TRIGGER_MASK), (FCR_ENABLE, FCR_TRIGGER_BITS[expected]),
                        "COM%d: last FCR write %02X: FIFOs on with trigger %d" % (port, last, expected))
        regs = run.after.uart(SERIAL_BASES[port])
        if regs is not None:
            t.equal(regs["IIR"] & IIR_FIFO_BITS, IIR_FIFO_BITS if expected else 0,
                    "COM%d: IIR FIFO bits after the run" % port)


def check_run(run: Run, t: Checker) -> None:
    t.expect(run.exit_code is not None, "no exit code recorded: the batch file did not go on after the program")
    if run.exit_code is not None:
        t.equal(run.exit_code, run.report["run"]["exitCode"], "exit code (DOSBox vs pcsim)")
    if run.out != run.expected:
        t.failures.append("standard output " + first_difference(run.out, run.expected))
    if run.before is not None:
        compare_dump(run.before, run.machine, "before the run, DOSBox vs dosbox-machine.json:", t)
    if run.after is None:
        t.failures.append("no dump after the run")
    else:
        compare_dump(run.after, run.report, "after the run, DOSBox vs pcsim:", t)
    if run.after is not None:
        check_fifos_put_back(run, t)
    if run.case.check and run.exit_code is not None and run.after is not None:
        try:
            run.case.check(run, t)
        except Exception as e:  # e.g. a dump item the check needs is missing
            t.failures.append("the case's check stopped: %s: %s" % (type(e).__name__, e))


def read_dump(path: Path) -> Optional[Dump]:
    return Dump(path.read_text(errors="replace")) if path.exists() else None


def runs_folder(build: Path, cycles: str) -> Path:
    """Where the case folders of a run stay: dos-runs/ at the default speed,
    dos-runs-cycles-N/ (or -max/) at another, so a sweep keeps every speed's."""
    return build / ("dos-runs" if cycles == DEFAULT_CYCLES else "dos-runs-cycles-" + cycles)


def run_case(case: Case, build: Path, tools: Dict[str, Path], cycles: str) -> Tuple[str, List[str], float]:
    """Returns ("pass" | "fail" | "skip", messages, seconds)."""
    started = time.monotonic()
    try:
        return run_case_in(case, build, tools, cycles, started)
    except Exception as e:  # a broken case fails alone
        return "fail", ["harness error: %s: %s" % (type(e).__name__, e)], time.monotonic() - started


def run_case_in(case: Case, build: Path, tools: Dict[str, Path], cycles: str,
                started: float) -> Tuple[str, List[str], float]:
    program = build / "dos" / (case.program.upper() + ".COM")
    if not program.exists():
        return "skip", [program.name + " is not built yet"], 0.0
    folder = runs_folder(build, cycles) / case.name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    problem = run_dosbox(case, folder, program, tools, cycles)
    if problem:
        return "fail", [problem, "folder: %s" % folder], time.monotonic() - started
    drive = folder / "c"
    rc = drive / "RC.TXT"
    if case.setup_items():
        setup = (drive / "SETUP.TXT").read_text(errors="replace") if (drive / "SETUP.TXT").exists() else ""
        if setup.count("\n") != len(case.setup_items()) or "ERROR" in setup:
            return "fail", ["the setup before the run failed: %r" % setup], time.monotonic() - started
    machine = machine_for(case)
    expected, report, problem = run_pcsim(case, folder, build / "pcsim", machine)
    if problem:
        return "fail", [problem], time.monotonic() - started
    t = Checker()
    try:
        run = Run(case=case, folder=folder, out=(drive / "OUT.TXT").read_bytes() if (drive / "OUT.TXT").exists()
                  else b"", exit_code=int(rc.read_text().strip()) if rc.exists() else None,
                  before=read_dump(drive / "BEFORE.TXT") if case.dump_before else None,
                  after=read_dump(drive / "AFTER.TXT"), serial_logs=read_serial_logs(folder / "capture"),
                  expected=expected, machine=machine, report=report)
        check_run(run, t)
    except (ValueError, KeyError, IndexError) as e:
        t.failures.append("unreadable result: %r" % e)
    if t.failures:
        return "fail", t.failures + ["folder: %s" % folder], time.monotonic() - started
    return "pass", [], time.monotonic() - started


# ---------------------------------------------------------------------------


def cycles_option(text: str) -> str:
    if text == "max" or (text.isdigit() and 0 < int(text) <= 10_000_000):
        return text if text == "max" else str(int(text))
    raise argparse.ArgumentTypeError("a number of cycles or max, not %r" % text)


def main() -> int:
    parser = argparse.ArgumentParser(description="DOSBox end-to-end runs of the .COM files")
    parser.add_argument("build", type=Path)
    parser.add_argument("names", nargs="*", help="run only the cases whose name contains one of these")
    parser.add_argument("-j", "--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--list", action="store_true", help="list the cases and exit")
    parser.add_argument("--cycles", type=cycles_option, default=DEFAULT_CYCLES,
                        help="DOSBox's speed: emulated instructions per millisecond (cycles=fixed N), "
                        "or max (default: %s)" % DEFAULT_CYCLES)
    options = parser.parse_intermixed_args()  # names may follow the options

    sys.dont_write_bytecode = True  # no __pycache__ in the source tree
    sys.path.insert(0, str(HERE))
    from cases import CASES

    cases = [c for c in CASES if not options.names or any(n in c.name for n in options.names)]
    if options.list:
        for c in cases:
            print("%-32s %s %s" % (c.name, c.program, c.args))
        return 0
    build = options.build.resolve()
    if not (build / "pcsim").exists():
        raise SystemExit("%s/pcsim is missing: build the tree first" % build)
    for binary in {"dosbox"} | ({"dosbox-debug"} if any(c.serial_log for c in cases) else set()):
        if shutil.which(binary) is None:
            raise SystemExit(binary + " is not installed")
    tools = build_tools(build / "dos-tools")

    started = time.monotonic()
    counts = {"pass": 0, "fail": 0, "skip": 0}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        futures = [pool.submit(run_case, c, build, tools, options.cycles) for c in cases]
        for case, future in zip(cases, futures):
            outcome, messages, seconds = future.result()
            counts[outcome] += 1
            label = {"pass": "PASS", "fail": "FAIL", "skip": "SKIP"}[outcome]
            print("%s %s (%.1f s)" % (label, case.name, seconds) if outcome != "skip"
                  else "%s %s: %s" % (label, case.name, messages[0]))
            if outcome == "fail":
                for m in messages:
                    print("    " + m.replace("\n", "\n    "))
            sys.stdout.flush()
    print("DOSBox cases took %.1f s (cycles=%s)" % (time.monotonic() - started, cycles_setting(options.cycles)))
    summary = "%d passed, %d failed" % (counts["pass"], counts["fail"])
    if counts["skip"]:
        summary += ", %d skipped" % counts["skip"]
    print(summary)
    return 1 if counts["fail"] else 0


if __name__ == "__main__":
    sys.exit(main())
