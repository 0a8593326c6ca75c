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
        options = re.findall(r"^\| `(-[-\w]*)", section, re.M)
        self.assertGreaterEqual(len(options), 13, "the README's table of options")
        self.assertIn("--", options)
        for flag in ("--help", "-h"):
            with self.subTest(flag=flag):
                done = Run(flag)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stderr, b"")
                lines = Lines(done.stdout)
                self.assertTrue(lines[0].startswith("usage: pcsim "), lines[0])
                for option in options:
                    named = [line for line in lines if re.match(r"\s+(-h, )?%s(\s|$)" % re.escape(option), line)]
                    self.assertEqual(len(named), 1, "%s: %r" % (option, named))
                wide = [line for line in lines if len(line) > 79]
                self.assertEqual(wide, [], "lines wider than 79 columns")

    def test_version_is_the_programs_banner_version(self):
        done = Run("--version")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, b"")
        version = re.fullmatch(r"pcsim (\S+)\n", done.stdout.decode())
        self.assertIsNotNone(version, done.stdout)
        banner = Run("--quiet", "BIOSXCHG", "/1", "/3").stdout.decode()
        self.assertIn("Version %s " % version.group(1), banner)

    def test_summary_fits_79_columns(self):
        # Every register of COM1 changed: the longest line the summary makes.
        done = Run("UartInit", "/1")
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = Lines(done.stderr)
        self.assertTrue(any("(was " in line for line in lines), lines)
        self.assertEqual([line for line in lines if len(line) > 79], [])


class Modes(unittest.TestCase):
    """The .COM file by default; --host the host build, which has no entry
    code to refuse an old DOS or a short memory block."""

    def test_default_runs_the_com_file(self):
        with tempfile.TemporaryDirectory() as folder:
            old_dos = os.path.join(folder, "dos1.json")
            with open(old_dos, "w") as f:
                json.dump({"dosVersion": 1}, f)
            CASES = [
                ([], "This program requires DOS 2.0 or later.\r\n"),
                (["--binary"], "This program requires DOS 2.0 or later.\r\n"),
                (["--host"], None),
            ]
            for args, output in CASES:
                with self.subTest(args=args):
                    done = Run("--raw", "--quiet", "--machine", old_dos, *args, "BIOSXCHG", "/1", "/3")
                    self.assertEqual(done.returncode, 0, done.stderr)
                    if output is None:
                        self.assertIn(b"successfully swapped", done.stdout)
                    else:
                        self.assertEqual(done.stdout.decode(), output)

    def test_arguments_reach_the_tail_as_code_page_437(self):
        with tempfile.TemporaryDirectory() as folder:
            for args in (["BAUDSET", "/1", "/S\u00e9"], ["--tail", " /1 /S\u00e9", "BAUDSET"]):
                with self.subTest(args=args):
                    trace = os.path.join(folder, "trace.txt")
                    done = Run("--quiet", "--trace", trace, *args)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    with open(trace) as f:
                        tail = [line.split()[2] for line in f if line.startswith("ReadPspByte 00")]
                    # The length byte, then " /1 /S" and \u00e9 as the one byte 82h.
                    self.assertEqual(tail, ["07", "20", "2F", "31", "20", "2F", "53", "82"])

    def test_double_dash_ends_the_options(self):
        done = Run("--quiet", "--", "BIOSXCHG", "/1", "/3")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b"successfully swapped", done.stdout)
        done = Run("--quiet", "--", "--raw", "BIOSXCHG")
        self.assertEqual(done.returncode, 2)
        self.assertEqual(Lines(done.stderr)[0], "pcsim: unknown program --raw "
                         "(BAUDSET, UartInit, DTR, FRAMESET, BIOSPORT, BIOSXCHG, COMINFO)")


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
            not_json = write("bad.json", '{\n  "dosVersion": 5,\n  "bus": isa\n}\n')
            twice = write("twice.json", '{"dosVersion": 5, "dosVersion": 6}')
            no_fifo = write("nofifo.json", '{"uarts": [{"base": "0x3F8", "chip": "8250", "fifo": {"enabled": true}}]}')
            half = write("half.json", '{"uarts": [{"base": "0x3F8", "divisor": 1.5}]}')
            big = write("big.json", json.dumps({"environment": ["X=" + "x" * 16400, "Y=" + "y" * 16400]}))
            near = write("near.json", json.dumps({"environment": ["X=" + "x" * 32700]}))
            overlap = write("overlap.json", '{"uarts": [{"base": "0x3F8"}, {"base": "0x3FC", "chip": "chaos"}]}')
            limit = write("limit.json", '{"tickCount": "0x1800B0"}')
            missing_dir = os.path.join(folder, "no-such-folder", "report.json")
            hint = "pcsim --help lists the options"
            CASES = [
                (["--bogus", "BAUDSET"], ["pcsim: unknown option --bogus", hint]),
                (["--machine"], ["pcsim: --machine needs a value", hint]),
                ([], ["pcsim: no PROGRAM given", hint]),
                (["-x", "BAUDSET"], ["pcsim: unknown option -x", hint]),
                (["--cpu", "286", "--host", "BAUDSET"],
                 ["pcsim: --cpu is for the .COM file: the host build has no processor to choose", hint]),
                (["--machine", not_json, "BAUDSET"],
                 ["pcsim: %s: the machine file is not JSON: line 3, column 10: syntax error while parsing value "
                  "- invalid literal; last read: '\"bus\": i'" % not_json]),
                (["--machine", twice, "BAUDSET"], ['pcsim: %s: "dosVersion": is given twice' % twice]),
                (["--machine", no_fifo, "BAUDSET"],
                 ['pcsim: %s: "uarts[0].fifo.enabled": the chip "8250" has no FIFOs' % no_fifo]),
                (["--machine", half, "BAUDSET"], ['pcsim: %s: "uarts[0].divisor": must be an integer' % half]),
                (["--machine", big, "BAUDSET"],
                 ["pcsim: the environment is 32807 bytes, more than the 32768 that DOS gives a program"]),
                (["--machine", near, "--env", "Y=" + "y" * 70, "BAUDSET"],
                 ["pcsim: the environment is 32777 bytes, more than the 32768 that DOS gives a program", hint]),
                (["--env", "X=\u20ac", "BAUDSET"], ['pcsim: --env "X=\u20ac" has a character that code page 437 lacks',
                                                  hint]),
                (["BAUDSET", "/1", "/S\u20ac"],
                 ['pcsim: the argument "/S\u20ac" has a character that code page 437 lacks', hint]),
                (["--tail", " /\u20ac", "BAUDSET"],
                 ['pcsim: --tail " /\u20ac" has a character that code page 437 lacks', hint]),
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


class FullDisk(unittest.TestCase):
    """Standard output, the trace and the report written to a full disk:
    exit status 2 and the reason."""

    def test_full_disk(self):
        CASES = [
            ([], "pcsim: cannot write standard output: No space left on device"),
            (["--trace", "/dev/full"], "pcsim: cannot write the trace file /dev/full: No space left on device"),
            (["--report", "/dev/full"], "pcsim: cannot write the report file /dev/full: No space left on device"),
        ]
        for args, line in CASES:
            with self.subTest(args=args):
                with open("/dev/full" if not args else os.devnull, "wb") as out:
                    done = subprocess.run([PCSIM, "--quiet", *args, "BAUDSET", "/1", "/S9600"], stdout=out,
                                          stderr=subprocess.PIPE)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(Lines(done.stderr), [line])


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
