#!/usr/bin/env python3
"""./pcsim's build step, on a small stand-in tree with the real wrapper and
tools/setup.sh: one line on standard error when something is built (the
output in build/build.log), nothing when nothing is, and a failed build
shown from its first failure with exit status 3.

    pcsim_wrapper_test.py SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = ""

# Its sources are found by a glob that the build checks again each time, as
# the real tree's are.
CMAKE_LISTS = """cmake_minimum_required(VERSION 3.20)
project(standin CXX)
file(GLOB SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*.cpp)
add_executable(pcsim ${SOURCES})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/dos.stamp
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/dos.stamp DEPENDS ${CMAKE_SOURCE_DIR}/dos.txt)
add_custom_target(dos DEPENDS ${CMAKE_BINARY_DIR}/dos.stamp)
"""

MAIN = """#include <cstdio>
int main(int argc, char** argv) {
    std::printf("ran");
    for (int i = 1; i < argc; ++i) std::printf(" %s", argv[i]);
    std::printf("\\n");
    return 0;
}
"""


class Wrapper(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.root = os.path.join(self.folder, "tree")
        os.makedirs(os.path.join(self.root, "tools"))
        shutil.copy(os.path.join(SOURCE, "pcsim"), self.root)
        shutil.copy(os.path.join(SOURCE, "tools", "setup.sh"), os.path.join(self.root, "tools"))
        self.write("CMakeLists.txt", CMAKE_LISTS)
        self.write("main.cpp", MAIN)
        self.write("dos.txt", "1")
        self.log = os.path.join(self.root, "build", "build.log")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def write(self, name, text):
        with open(os.path.join(self.root, name), "w") as f:
            f.write(text)

    def pcsim(self, *args):
        # From another folder: the wrapper finds its tree by its own path.
        return subprocess.run([os.path.join(self.root, "pcsim"), *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=self.folder)

    def test_build_output_goes_to_the_log(self):
        building = ["pcsim: building %s, output in %s" % (targets, self.log) for targets in ("pcsim", "pcsim dos")]
        STEPS = [
            # (what changes first, arguments, exit status, standard output, standard error)
            ("a fresh tree: configure, build the .COM files too", None, ["--quiet", "X", "/1"], 0,
             "ran --quiet X /1\n", [building[1]]),
            ("nothing to build", None, ["--quiet", "X"], 0, "ran --quiet X\n", []),
            ("a source changed", ("main.cpp", MAIN.replace('"ran"', '"ran again"')), ["--host", "X"], 0,
             "ran again --host X\n", [building[0]]),
            # Seen only when the build checks its source globs again.
            ("a new source file", ("extra.cpp", "int Extra() { return 1; }\n"), ["--host", "X"], 0,
             "ran again --host X\n", [building[0]]),
            ("nothing to build after it", None, ["X"], 0, "ran again X\n", []),
            ("a .COM source changed, the host build asked for", ("dos.txt", "2"), ["--host", "X"], 0,
             "ran again --host X\n", []),
            ("... and the .COM file", None, ["--machine", "--host", "X"], 0, "ran again --machine --host X\n",
             [building[1]]),
            ("--host after PROGRAM is the program's", ("dos.txt", "3"), ["--", "X", "--host"], 0,
             "ran again -- X --host\n", [building[1]]),
            ("--help runs nothing", ("dos.txt", "4"), ["--help"], 0, "ran again --help\n", []),
        ]
        for name, change, args, status, stdout, stderr in STEPS:
            with self.subTest(name):
                if change:
                    self.write(*change)
                done = self.pcsim(*args)
                self.assertEqual(done.returncode, status, done.stderr.decode())
                self.assertEqual(done.stdout.decode(), stdout)
                self.assertEqual(done.stderr.decode().splitlines(), stderr)
        with open(self.log) as f:
            self.assertIn("dos.stamp", f.read(), "the log holds the last build's output")

    def test_a_failed_build_shows_its_error(self):
        self.assertEqual(self.pcsim("--host", "X").returncode, 0)
        self.write("main.cpp", MAIN.replace("return 0;", "return undeclared_name;"))
        done = self.pcsim("--host", "X")
        self.assertEqual(done.returncode, 3)
        self.assertEqual(done.stdout, b"", "the old build does not run")
        lines = done.stderr.decode().splitlines()
        self.assertEqual(lines[0], "pcsim: building pcsim, output in %s" % self.log)
        self.assertEqual(lines[1], "pcsim: the build failed; from %s:" % self.log)
        self.assertTrue(lines[2].startswith("FAILED: "), lines[2])
        self.assertTrue(any("undeclared_name" in line and "error" in line for line in lines), lines)

    def test_a_failed_configure_shows_the_end_of_the_log(self):
        self.write("CMakeLists.txt", CMAKE_LISTS + "message(FATAL_ERROR \"no such thing\")\n")
        done = self.pcsim("X")
        self.assertEqual(done.returncode, 3)
        self.assertEqual(done.stdout, b"")
        text = done.stderr.decode()
        self.assertIn("pcsim: the build failed; from %s:" % self.log, text)
        self.assertIn("no such thing", text)


if __name__ == "__main__":
    SOURCE = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=1)
