#!/usr/bin/env python3
"""The command lines of ./check and ./release: --help prints the usage and
exits 0; a part or argument they do not know, the empty word included, is
refused with one line and exit status 2 before anything is built or run.

    scripts_test.py SOURCE_DIR
"""
import os
import subprocess
import sys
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


if __name__ == "__main__":
    SOURCE = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=1)
