#!/usr/bin/env python3
"""Tests of the harness's own parts that a wrong result would hide behind:
the serial-log parser, the cut of the program's accesses out of a log, and
the speed option. Run by run.sh before the cases."""

import argparse
import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import (UART_DUMP_SEQUENCE, Case, Run, SerialLog, cycles_option, cycles_setting,  # noqa: E402
                     runs_folder)

VALUES = {"LCR": 0x03, "DLL": 0x0C, "DLM": 0x00, "IER": 0x00, "MCR": 0x00, "ISR": 0xC1, "SPR": 0xFF, "FCR": 0xC7,
          "THR": 0x00}


def line(time: float, text: str) -> str:
    """One line as dosbox-debug writes it: emulated ms, SDL ticks, text."""
    return "%12.3f [%7u] %s\r\n" % (time, 650, text)


def access(time: float, register: str, op: str, value: int = None) -> str:
    value = VALUES[register] if value is None else value
    return line(time, "%s 0x%2x %s %s." % (op.ljust(5) if op == "read" else op, value,
                                            "from" if op == "read" else "to", register))


def dump(time: float) -> str:
    return "".join(access(time + i * 0.5, register, op) for i, (register, op) in enumerate(UART_DUMP_SEQUENCE))


BOOT = (line(-9.0, 'Serial1: BASE 3f8, IRQ 4, initstring "dbgall"') + "\r\n" + line(-9.0, "RTS 0.")
        + line(-9.0, "New COM parameters: baudrate  9600, parity none, wordlen 8, stopbits 1"))

# Setup FCR C7 at a negative time (as at 300 cycles), the dump before, the
# program's three accesses, the dump after.
PROGRAM = (access(20.0, "FCR", "write", 0x00) + line(20.1, "tx interrupt on.") + access(20.2, "THR", "write")
           + access(21.0, "FCR", "write", 0xCF))
LOG = BOOT + access(-4.657, "FCR", "write", 0xC7) + dump(13.0) + PROGRAM + dump(230.0)


def run_of(case: Case, text: str) -> Run:
    return Run(case=case, folder=Path("."), out=b"", exit_code=0, before=None, after=None,
               serial_logs={1: SerialLog.parse(text)}, expected=b"", machine={}, report={})


CASE = Case("fifo", "BAUDSET", "/1", serial_log=(1,), uarts_before={1: {"fifo": 14}})


class SerialLogParser(unittest.TestCase):
    def test_accesses_and_events_with_negative_times(self):
        log = SerialLog.parse(LOG)
        self.assertEqual(len(log.accesses), 1 + 10 + 3 + 10)
        first = log.accesses[0]
        self.assertEqual((first.time, first.register, first.op, first.value), (-4.657, "FCR", "write", 0xC7))
        self.assertEqual(log.events[0], (-9.0, 'Serial1: BASE 3f8, IRQ 4, initstring "dbgall"'))
        self.assertEqual(log.last_event("New COM"),
                         "New COM parameters: baudrate  9600, parity none, wordlen 8, stopbits 1")

    def test_a_line_not_understood_stops_the_parse(self):
        for bad in ("garbage\r\n", "  -x.5 [  650] read  0x 3 from LCR.\r\n", line(1.0, "read  0xzz from LCR.")):
            with self.assertRaises(ValueError, msg=bad):
                SerialLog.parse(BOOT + bad)


class ProgramCut(unittest.TestCase):
    def test_cut_leaves_the_program_alone(self):
        run = run_of(CASE, LOG)
        cut = run.serial(1)
        self.assertEqual([(a.register, a.value) for a in cut.accesses], [("FCR", 0x00), ("THR", 0x00), ("FCR", 0xCF)])
        self.assertEqual(cut.events, [(20.1, "tx interrupt on.")])
        self.assertEqual(run.fcr_writes(1), [0x00, 0xCF])

    def test_a_missing_setup_access_is_found(self):
        without_setup = BOOT + dump(13.0) + PROGRAM + dump(230.0)
        with self.assertRaisesRegex(ValueError, "not those of the setup and the dumps"):
            run_of(CASE, without_setup).serial(1)

    def test_a_log_too_short_for_the_dumps(self):
        with self.assertRaisesRegex(ValueError, "fewer accesses"):
            run_of(CASE, BOOT + dump(13.0)).serial(1)

    def test_divisor_setup_sequence(self):
        case = Case("div", "BAUDSET", "/1", serial_log=(1,), uarts_before={1: {"div": 0x30, "ier": 0x01}})
        setup = (access(1.0, "LCR", "read") + access(1.1, "LCR", "write", 0x83) + access(1.2, "DLL", "write", 0x30)
                 + access(1.3, "DLM", "write") + access(1.4, "LCR", "write") + access(1.5, "IER", "write", 0x01))
        cut = run_of(case, BOOT + setup + dump(13.0) + PROGRAM + dump(230.0)).serial(1)
        self.assertEqual(len(cut.accesses), 3)


class SpeedOption(unittest.TestCase):
    def test_values(self):
        self.assertEqual(cycles_option("300"), "300")
        self.assertEqual(cycles_option("0300"), "300")
        self.assertEqual(cycles_option("max"), "max")
        for bad in ("0", "-5", "fast", "auto", "3e3", ""):
            with self.assertRaises(argparse.ArgumentTypeError, msg=bad):
                cycles_option(bad)

    def test_config_line_and_folder(self):
        self.assertEqual(cycles_setting("300"), "fixed 300")
        self.assertEqual(cycles_setting("max"), "max")
        build = Path("/b")
        self.assertEqual(runs_folder(build, "3000"), Path("/b/dos-runs"))
        self.assertEqual(runs_folder(build, "300"), Path("/b/dos-runs-cycles-300"))
        self.assertEqual(runs_folder(build, "max"), Path("/b/dos-runs-cycles-max"))


if __name__ == "__main__":
    unittest.main()
