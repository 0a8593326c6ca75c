#!/usr/bin/env python3
"""The mutation check: binary mode catches every fault of tests/mutants/
faults.py planted in the DOS provider, and the untidy machine is what
catches those a spotless one lets pass.

    mutants_test.py BUILD_DIR

For each fault the build made BUILD_DIR/mutants/FAULT/ (the fault's
program, BAUDSET or COMINFO, with the fault). binary_check must pass the
unchanged build of each of those programs, on the untidy machine and on a
spotless one; it must fail every variant on the untidy machine;
and the faults marked untidy-only must pass on the spotless machine (or
they were not the untidy machine's to catch).
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FAULTS = os.path.join(HERE, "..", "mutants", "faults.py")


def Faults(flag):
    out = subprocess.run([sys.executable, "-B", FAULTS, flag], check=True, capture_output=True, text=True).stdout
    return out.split()


def Programs():
    """Each fault's program."""
    words = Faults("--programs")
    return dict(zip(words[0::2], words[1::2]))


def Check(build, tree, program, clean):
    command = [os.path.join(build, "binary_check"), tree, program] + (["--clean-start"] if clean else [])
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode not in (0, 1):
        sys.exit("mutants_test: %s ended with %d: %s" % (" ".join(command), run.returncode, run.stderr.strip()))
    return run.returncode == 0, run.stdout


def main(argv):
    if len(argv) != 1:
        print("usage: mutants_test.py BUILD_DIR", file=sys.stderr)
        return 2
    build = argv[0]
    problems = []
    programs = Programs()
    for program in sorted(set(programs.values())):
        for clean in (False, True):
            held, out = Check(build, build, program, clean)
            if not held:
                problems.append("the unchanged %s fails%s:\n%s" %
                                (program, " on a spotless machine" if clean else "", out))
    untidyOnly = set(Faults("--untidy-only"))
    for fault in Faults("--names"):
        tree = os.path.join(build, "mutants", fault)
        held, out = Check(build, tree, programs[fault], False)
        if held:
            problems.append("%s: binary mode let it pass" % fault)
        else:
            print("%s: caught: %s" % (fault, out.splitlines()[1].strip() if len(out.splitlines()) > 1 else out))
        if fault in untidyOnly:
            held, out = Check(build, tree, programs[fault], True)
            if not held:
                problems.append("%s: a spotless machine catches it too (mark it so in faults.py):\n%s" % (fault, out))
    for p in problems:
        print("mutants_test: " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
