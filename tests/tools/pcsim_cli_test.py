#!/usr/bin/env python3
"""pcsim's command line: --help, the one-line refusals (options, machine
files, output paths, ARGs after --tail), the output paths checked before the
program runs, a report fed back as the machine, and where the summary starts
on a terminal.

    pcsim_cli_test.py PCSIM SOURCE_DIR
"""
import json
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import unittest

PCSIM = ""
SOURCE = ""
KEY_PAUSE_END = b"\r" + b" " * 26


def Run(*args, cwd=None):
    return subprocess.run([PCSIM, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)


def Lines(data):
    return data.decode().splitlines()


class Help(unittest.TestCase):
    def test_every_option_of_the_readme_one_line_each(self):
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        section = readme[readme.index("## pcsim"):]
        options = re.findall(r"^\| `(-[-\w]+)", section, re.M)
        self.assertGreaterEqual(len(options), 10, "the README's table of options")
        for flag in ("--help", "-h"):
            with self.subTest(flag=flag):
                done = Run(flag)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stderr, b"")
                lines = Lines(done.stdout)
                self.assertTrue(lines[0].startswith("usage: pcsim "), lines[0])
                for option in options:
                    named = [line for line in lines if re.match(r"\s+(-h, )?%s\b" % re.escape(option), line)]
                    self.assertEqual(len(named), 1, "%s: %r" % (option, named))


class Refusals(unittest.TestCase):
    """Each refusal: exit status 2, nothing on standard output (the program
    did not run), and the lines expected on standard error."""

    def test_refusals(self):
        with tempfile.TemporaryDirectory() as folder:
            def write(name, text):
                path = os.path.join(folder, name)
                with open(path, "w") as f:
                    f.write(text)
                return path

            array = write("array.json", "[]")
            overlap = write("overlap.json", '{"uarts": [{"base": "0x3F8"}, {"base": "0x3FC", "chip": "chaos"}]}')
            limit = write("limit.json", '{"tickCount": "0x1800B0"}')
            missing_dir = os.path.join(folder, "no-such-folder", "report.json")
            hint = "pcsim --help lists the options"
            CASES = [
                (["--bogus", "BAUDSET"], ["pcsim: unknown option --bogus", hint]),
                (["--machine"], ["pcsim: --machine needs a value", hint]),
                ([], ["pcsim: no PROGRAM given", hint]),
                (["--cpu", "286", "BAUDSET"], ["pcsim: --cpu needs --binary: the host build has no processor to choose",
                                              hint]),
                (["--machine", array, "BAUDSET", "/1", "/S9600"],
                 ["pcsim: %s: the machine file must be one JSON object" % array]),
                (["--machine", overlap, "BAUDSET", "/1", "/S9600"],
                 ['pcsim: %s: "uarts[1].base": 0x03FC overlaps 0x03F8 of uarts[0] '
                  "(each device decodes its base to base+7)" % overlap]),
                (["--machine", limit, "BAUDSET"], ['pcsim: %s: "tickCount": must be at most 0x1800AF' % limit]),
                (["--machine", os.path.join(folder, "none.json"), "BAUDSET"],
                 ["pcsim: cannot read the machine file %s: No such file or directory"
                  % os.path.join(folder, "none.json")]),
                (["--machine", folder, "BAUDSET"],
                 ["pcsim: cannot read the machine file %s: Is a directory" % folder]),
                (["--report", missing_dir, "BAUDSET", "/1", "/S9600"],
                 ["pcsim: cannot write the report file %s: No such file or directory" % missing_dir]),
                (["--trace", folder, "BAUDSET", "/1", "/S9600"],
                 ["pcsim: cannot write the trace file %s: Is a directory" % folder]),
                (["--env", "PATH", "BAUDSET"], ['pcsim: --env takes NAME=VALUE, not "PATH"', hint]),
                (["BAUDSETX", "/1"],
                 ["pcsim: unknown program BAUDSETX (BAUDSET, UartInit, DTR, FRAMESET, BIOSPORT, BIOSXCHG, COMINFO)"]),
                (["--tail", "x" * 128, "BAUDSET"], ["pcsim: the command tail is longer than 127 characters"]),
                (["--tail", " /1", "BAUDSET", "/2"],
                 ['pcsim: --tail gives the whole command tail: no ARG may follow BAUDSET (found "/2")']),
            ]
            for args, expected in CASES:
                with self.subTest(args=args):
                    done = Run(*args)
                    self.assertEqual(done.returncode, 2)
                    self.assertEqual(done.stdout, b"", "the program must not run")
                    self.assertEqual(Lines(done.stderr), expected)


class Statuses(unittest.TestCase):
    def test_exit_statuses(self):
        with tempfile.TemporaryDirectory() as folder:
            stray = os.path.join(folder, "stray.json")
            with open(stray, "w") as f:
                json.dump({"vectors": {"1B": "9000:0000"}, "ctrlBreak": {"atMicroseconds": 0, "key": "break"}}, f)
            CASES = [
                (["--quiet", "BAUDSET", "/1", "/S9600"], 0, ""),
                (["--quiet", "BAUDSET", "/Z"], 0, ""),  # a message of the program's own is still its exit
                (["--quiet", "--machine", stray, "BAUDSET", "/1", "/S9600"], 1,
                 "pcsim: the program did not end through its exit call: "
                 "a break went through a vector that points nowhere"),
            ]
            for args, status, stderr in CASES:
                with self.subTest(args=args):
                    done = Run(*args)
                    self.assertEqual(done.returncode, status)
                    self.assertEqual(done.stderr.decode().strip(), stderr)


class Chaining(unittest.TestCase):
    def test_a_report_is_the_next_run_machine(self):
        with tempfile.TemporaryDirectory() as folder:
            first = os.path.join(folder, "first.json")
            second = os.path.join(folder, "second.json")
            alone = os.path.join(folder, "alone.json")
            self.assertEqual(Run("--quiet", "--report", first, "BAUDSET", "/1", "/S19200").returncode, 0)
            self.assertEqual(Run("--quiet", "--machine", first, "--report", second, "DTR", "/1").returncode, 0)
            self.assertEqual(Run("--quiet", "--report", alone, "DTR", "/1").returncode, 0)

            def com1(path):
                with open(path) as f:
                    report = json.load(f)
                return next(u for u in report["uarts"] if u["base"] == "0x03F8")

            self.assertEqual(com1(first)["divisor"], "0x0006")
            self.assertEqual(com1(second)["divisor"], "0x0006", "the data rate BAUDSET set stays")
            self.assertEqual(int(com1(second)["mcr"], 16) & 1, 1, "DTR on")
            self.assertEqual(com1(alone)["divisor"], "0x000C", "without the report: the built-in machine's rate")

            # A report may be written over the machine file it was read from.
            self.assertEqual(Run("--quiet", "--machine", second, "--report", second, "BAUDSET", "/1",
                                 "/S2400").returncode, 0)
            self.assertEqual(com1(second)["divisor"], "0x0030")
            self.assertEqual(int(com1(second)["mcr"], 16) & 1, 1, "DTR still on")


def ReadAll(fd):
    data = b""
    while True:
        ready, _, _ = select.select([fd], [], [], 10)
        if not ready:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the terminal's other side is closed
            break
        if not chunk:
            break
        data += chunk
    return data


class Terminal(unittest.TestCase):
    """The key pause leaves the cursor after 26 blanks: the summary starts a
    line of its own only where it shares the screen with the output."""

    def run_on(self, stdout_tty, stderr_tty, same, raw):
        master, slave = pty.openpty()
        master2, slave2 = pty.openpty()
        args = [PCSIM] + (["--raw"] if raw else []) + ["BAUDSET", "/1", "/S9600"]
        out = slave if stdout_tty else subprocess.PIPE
        err = (slave if same else slave2) if stderr_tty else subprocess.PIPE
        process = subprocess.Popen(args, stdout=out, stderr=err)
        os.close(slave)
        os.close(slave2)
        piped_out, piped_err = process.communicate()
        screen = ReadAll(master)
        screen2 = ReadAll(master2)
        os.close(master)
        os.close(master2)
        self.assertEqual(process.returncode, 0)
        return piped_out, piped_err, screen, screen2

    def test_summary_line(self):
        for raw in (False, True):
            with self.subTest(case="one terminal", raw=raw):
                _, _, screen, _ = self.run_on(True, True, True, raw)
                # The terminal shows a line end as CR LF.
                self.assertIn(KEY_PAUSE_END + b"\r\nUART 03F8 16550A: ", screen)
            with self.subTest(case="output piped", raw=raw):
                out, _, _, screen2 = self.run_on(False, True, False, raw)
                self.assertTrue(out.endswith(KEY_PAUSE_END), out[-40:])
                self.assertTrue(screen2.startswith(b"UART 03F8 16550A: "), screen2[:40])
            with self.subTest(case="two terminals", raw=raw):
                _, _, screen, screen2 = self.run_on(True, True, False, raw)
                self.assertTrue(screen.endswith(KEY_PAUSE_END), screen[-40:])
                self.assertTrue(screen2.startswith(b"UART 03F8 16550A: "), screen2[:40])
            with self.subTest(case="summary piped", raw=raw):
                _, err, screen, _ = self.run_on(True, False, False, raw)
                self.assertTrue(screen.endswith(KEY_PAUSE_END), screen[-40:])
                self.assertTrue(err.startswith(b"UART 03F8 16550A: "), err[:40])


if __name__ == "__main__":
    PCSIM, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=1)
