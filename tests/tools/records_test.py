#!/usr/bin/env python3
"""Every mutable value of a program lives in its layers' records: the linked
programs hold no data or .bss object but Pc, Serial and Frame (and the DOS
provider's own, below), so the
simulated PC's reset of those three (frame/run_state.cpp) is complete. A
planted stray variable is reported.

    records_test.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import programs  # noqa: E402

RECORDS = {"Pc", "Serial", "Frame"}
# The DOS provider's own state beside its interrupt-line recorders, which the
# entry code zeroes with the rest of .bss; the host build keeps the same in
# the simulated machine, made new for every run.
PROVIDER_STATE = {"LinesFired", "WatchedLines", "KeptVectors", "KeptMasks", "SlaveMaskKept"}
LINKER_SYMBOLS = {"__bss_start", "__bss_end", "__stack_top", "__image_end"}


def MutableObjects(elf):
    out = subprocess.run(["nm", elf], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "bBdDgGsS" and parts[2] not in LINKER_SYMBOLS:
            names.add(parts[2])
    return names


def Strays(elf):
    return sorted(MutableObjects(elf) - RECORDS - PROVIDER_STATE)


def Planted(folder):
    source = os.path.join(folder, "stray.cpp")
    with open(source, "w") as f:
        f.write("struct R { int a; }; R Pc; int Stray = 3; static int hidden; int* Use() { return &hidden; }\n")
    elf = os.path.join(folder, "stray.o")
    subprocess.run(["g++", "-c", "-O0", "-o", elf, source], check=True)
    return elf


def main(build):
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        planted = Strays(Planted(folder))
        if not ("Stray" in planted and any("hidden" in name for name in planted) and "Pc" not in planted):
            failures.append("planted strays not told apart from the records: %s" % planted)
    for _, upper in programs.Programs():
        elf = os.path.join(build, "elf", upper + ".elf")
        if not os.path.exists(elf):
            failures.append("%s is not linked" % elf)
            continue
        if not MutableObjects(elf) & RECORDS:
            failures.append("%s: none of the records found" % elf)
        for name in Strays(elf):
            failures.append("%s: %s is a mutable object outside the records" % (elf, name))
    for f in failures:
        print(f, file=sys.stderr)
    print("records: %s" % ("failed" if failures else "every program's state is in Pc, Serial and Frame"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
