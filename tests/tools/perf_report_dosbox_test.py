#!/usr/bin/env python3
"""The performance report's DOSBox measurement (tools/perf/report.py) runs
through the tests/dos harness as it stands: each of its runs ends with its
message, and the times read from the serial log hang together (the key
pause inside BAUDSET's span, UartInit's ending without one, every port
whose FIFOs were on taking at least its trigger + 1 byte times), and the
unpacker's time comes out as a fixed count of instructions would: longer
with the packed file than with its image, ten times as long at a tenth of
the speed.

    perf_report_dosbox_test.py BUILD_DIR
"""
import pathlib
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(ROOT / "tools" / "perf"))
import report  # noqa: E402

BUILD = None


class DosBoxMeasurement(unittest.TestCase):
    def test_every_run_of_the_report(self):
        tools = report.harness.build_tools(BUILD / "dos-tools")
        for name, program, args, uarts, message in report.DOSBOX_RUNS:
            with self.subTest(name):
                count, span, pause, needed = report.dosbox_measure(BUILD, tools, name, program, args, uarts,
                                                                   message)
                self.assertGreater(count, 100)
                self.assertLess(pause, span)
                own = span - pause
                self.assertGreaterEqual(own, needed)
                if program == "BAUDSET":  # the key pause falls before termination's FIFO restoration
                    self.assertGreater(pause, report.KEY_PAUSE_MIN_MS)
                else:
                    self.assertEqual(pause, 0.0)
                self.assertEqual(needed > 0, any(u.get("fifo") for u in uarts.values()))

    def test_the_unpacking_time(self):
        times = {cycles: packed - image for cycles, packed, image in report.unpack_times(BUILD)}
        self.assertEqual(sorted(times), sorted(report.UNPACK_CYCLES))
        slow, fast = times["300"], times[report.harness.DEFAULT_CYCLES]
        self.assertGreater(fast, 0.0)
        self.assertAlmostEqual(slow / fast, int(report.harness.DEFAULT_CYCLES) / 300, delta=1.0)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit("usage: perf_report_dosbox_test.py BUILD_DIR")
    BUILD = pathlib.Path(sys.argv.pop()).resolve()
    unittest.main()
