#!/usr/bin/env python3
"""The instruction checks of tools/comlayout.py. The 80386 check passes each
linked program, and names every instruction of a planted program that an
80386 lacks while letting the 386 instructions around them pass. The 8086
check passes the unpacker that heads every shipped .COM file, and names
every instruction of a planted program that needs an 80186 or later while
letting the 8086 instructions around them pass.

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


# Each line marked "refused" needs an 80186 or later; the others are 8086
# instructions, some of them with a mnemonic a later form shares.
PLANTED_8086 = """
    .code16
    .text
    .globl _start
_start:
    push %ax
    push $5                 # refused
    shl $1, %ax
    shl $3, %ax             # refused
    shl %cl, %ax
    imul %bx
    imul $3, %ax, %bx       # refused
    pusha                   # refused
    enter $4, $0            # refused
    leave                   # refused
    rep movsb
    repne scasb
    lodsb
    insb                    # refused
    mov %ax, %bx
    mov %eax, %ebx          # refused
    mov %fs:(%bx), %al      # refused
    xlat
    les (%bx), %di
    movzx %al, %ax          # refused
    rcl $1, %cx
    jcxz 1f
1:  iret
"""


def Planted(folder, source_text=PLANTED, name="planted"):
    source = os.path.join(folder, name + ".S")
    obj = os.path.join(folder, name + ".o")
    elf = os.path.join(folder, name + ".elf")
    with open(source, "w") as f:
        f.write(source_text)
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
        refused = PLANTED_8086.count("# refused")
        problems = comlayout.Check8086(Planted(folder, PLANTED_8086, "planted8086"))
        named = [p.split("> ")[1].split()[0] for p in problems]
        if len(problems) != refused:
            failures.append("planted 8086 program: %d reports, %d expected: %s" % (len(problems), refused,
                                                                                   problems))
        for expected in ("push", "shl", "imul", "pusha", "enter", "leave", "ins", "mov", "movzx"):
            if expected not in named:
                failures.append("planted 8086 program: no %s reported" % expected)
    unpacker = os.path.join(build, "elf", "UNPACKER.elf")
    if not os.path.exists(unpacker):
        failures.append("%s is not linked" % unpacker)
    else:
        failures += comlayout.Check8086(unpacker)
    linked = [os.path.join(build, "elf", upper + ".elf") for _, upper in programs.Programs()]
    for elf in linked:
        if not os.path.exists(elf):
            failures.append("%s is not linked" % elf)
            continue
        failures += comlayout.Check(elf)
    for f in failures:
        print(f, file=sys.stderr)
    print("instruction set: %d programs checked, %s" % (
        len(linked), "failed" if failures else "all 80386, and the unpacker all 8086"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
