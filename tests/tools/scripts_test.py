#!/usr/bin/env python3
"""The command lines of ./check and ./release: --help prints the usage and
exits 0; a part or argument they do not know, the empty word included, is
refused with one line and exit status 2 before anything is built or run.
And ./check's report of its parts, on a stand-in tree.

    scripts_test.py SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = ""


def Run(script, *args):
    return subprocess.run([os.path.join(SOURCE, script), *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)


class CommandLines(unittest.TestCase):
    def test_help(self):
        for script, first in (("check", "Builds what the tests need"), ("release", "Builds the release in dist/")):
            for flag in ("--help", "-h"):
                with self.subTest(script=script, flag=flag):
                    done = Run(script, flag)
                    self.assertEqual(done.returncode, 0)
                    self.assertEqual(done.stderr, b"")
                    self.assertTrue(done.stdout.decode().startswith(first), done.stdout[:80])
                    self.assertIn("./%s" % script, done.stdout.decode())

    def test_refusals(self):
        parts = "host dosbox fuzz format docs"
        CASES = [
            (("check", ""), "check: unknown part ''; the parts are: %s (./check --help)" % parts),
            (("check", "host", ""), "check: unknown part ''; the parts are: %s (./check --help)" % parts),
            (("check", "hots"), "check: unknown part 'hots'; the parts are: %s (./check --help)" % parts),
            (("check", "--bogus"), "check: unknown part '--bogus'; the parts are: %s (./check --help)" % parts),
            (("release", "--bogus"), "release: unknown argument '--bogus'; it takes none (./release --help)"),
            (("release", ""), "release: unknown argument ''; it takes none (./release --help)"),
        ]
        for args, line in CASES:
            with self.subTest(args=args):
                done = Run(*args)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.decode().splitlines(), [line])


class CheckParts(unittest.TestCase):
    """./check on a stand-in tree whose setup and tools are small scripts: a
    part fails when any of its steps fails, not only its last; the other
    parts still run; one line each, a failed part's own lines under it."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.write("check", open(os.path.join(SOURCE, "check")).read(), 0o755)
        # The packages check fails for clang-format-14 alone, returning (as a
        # failed build does) rather than ending the shell.
        self.write("tools/setup.sh", "BUILD_PACKAGES=(cmake)\n"
                   "ensure_packages() {\n"
                   "    for p in \"$@\"; do\n"
                   "        [ \"$p\" != clang-format-14 ] || { echo \"missing Debian packages: $p\" >&2; return 1; }\n"
                   "    done\n"
                   "}\n")
        self.write("tools/format-check.sh", "#!/bin/sh\necho format: 3 files clean\n", 0o755)
        self.write("tools/release/package.py", "print('docs: 3 texts')\n")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def write(self, name, text, mode=0o644):
        path = os.path.join(self.folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)

    def test_a_failed_step_fails_its_part(self):
        done = subprocess.run([os.path.join(self.folder, "check"), "format", "docs"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 1)
        lines = done.stdout.decode().splitlines()
        self.assertRegex(lines[0], r"^format  FAILED +\d+ s   build/check/format\.log$")
        self.assertEqual(lines[1], "    missing Debian packages: clang-format-14")
        self.assertRegex(lines[2], r"^docs    passed +\d+ s$")
        self.assertRegex(lines[3], r"^total   FAILED +\d+ s   1 of 2 parts failed$")
        self.assertEqual(len(lines), 4)
        with open(os.path.join(self.folder, "build", "check", "docs.log")) as f:
            self.assertEqual(f.read(), "docs: 3 texts\n")


if __name__ == "__main__":
    SOURCE = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=1)
