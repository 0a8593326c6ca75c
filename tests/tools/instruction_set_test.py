#!/usr/bin/env python3
"""The 80386 check of tools/comlayout.py: it passes each linked program, and
it names every instruction of a planted program that an 80386 lacks while
letting the 386 instructions around them pass.

    instruction_set_test.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import comlayout  # noqa: E402
import programs  # noqa: E402

PLANTED = """
    .code16
    .text
    .globl _start
_start:
    movzwl %sp, %esp
    shld $4, %eax, %ebx
    bswap %eax
    cmovz %ax, %bx
    xadd %ax, %bx
    cpuid
    rdtsc
    fld1
    addr32 loop _start
    pushfl
    iret
"""


def Planted(folder):
    source = os.path.join(folder, "planted.S")
    obj = os.path.join(folder, "planted.o")
    elf = os.path.join(folder, "planted.elf")
    with open(source, "w") as f:
        f.write(PLANTED)
    subprocess.run(["as", "--32", "-o", obj, source], check=True)
    subprocess.run(["ld", "-m", "elf_i386", "-Ttext", "0x100", "-o", elf, obj], check=True)
    return elf


def main(build):
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        problems = comlayout.Check(Planted(folder))
        named = {p.split("> ")[1].split()[0] for p in problems}
        for expected in ("bswap", "xadd", "cpuid", "rdtsc", "fld1"):
            if expected not in named:
                failures.append("planted program: %s not reported" % expected)
        if not any(n.startswith("cmov") for n in named):
            failures.append("planted program: cmovz not reported")
        if len(problems) != 6:
            failures.append("planted program: %d reports, 6 expected: %s" % (len(problems), problems))
    linked = [os.path.join(build, "elf", upper + ".elf") for _, upper in programs.Programs()]
    for elf in linked:
        if not os.path.exists(elf):
            failures.append("%s is not linked" % elf)
            continue
        failures += comlayout.Check(elf)
    for f in failures:
        print(f, file=sys.stderr)
    print("instruction set: %d programs checked, %s" % (len(linked), "failed" if failures else "all 80386"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
