#!/usr/bin/env python3
"""Faults of the kinds only the DOS build can have, each one planted alone in
a copy of the DOS provider (platform/dos/). Binary mode must catch every one
(tests/tools/mutants_test.py); the build makes each variant of one program.

    faults.py --names                    the faults, one a line
    faults.py --untidy-only              those a spotless machine lets pass
    faults.py --programs                 each fault and the program built with it
    faults.py FAULT SOURCE_ROOT OUT_DIR  writes platform/dos/ with FAULT planted

A fault is one or more texts of a file, each of which must occur exactly
once, and what replaces them: a change of the provider that moves a text
fails loudly instead of planting nothing.
"""
import os
import shutil
import sys

# name: (file, [(text, replacement), ...], caught only on the untidy machine,
#        the program built with it)
FAULTS = {
    # The break guard handler zeroes the upper half of EAX, which the
    # compiled code may hold a 32-bit value in when the break comes.
    "guard-eax-high": ("entry.S", [("BreakGuardHandler:\n    iret\n",
                                    "BreakGuardHandler:\n    movzwl %ax, %eax\n    iret\n")], True),
    # The entry code zeroes .bss one word short.
    "bss-one-word-short": ("entry.S", [("    sub %di, %cx\n", "    sub %di, %cx\n    sub $2, %cx\n")], True),
    # A stack of 256 bytes: the program's own use fits; interrupts and
    # resident programs overflow it into the records below it.
    "stack-256-bytes": ("com.ld", [(". += 2048;", ". += 256;")], True),
    # ESP's upper half left as DOS left it.
    "no-movzwl-esp": ("entry.S", [("    movzwl %sp, %esp", "    nop")], True),
    # The direction flag left as DOS left it.
    "no-cld": ("entry.S", [("    cld\n", "")], True),
    # A register that INT 2Fh may change, left out of what the multiplex
    # wrapper keeps: DS, which all compiled code relies on. (EDI left out of
    # its clobbers is silent with today's code, since no caller keeps a
    # value in EDI across the call; the day one does, it fails as this does.)
    "register-not-kept": ("dos_platform.cpp", [
        ('"pushl %%ebp\\n\\tpushl %%ds\\n\\tpushl %%es\\n\\t"', '"pushl %%ebp\\n\\tpushl %%es\\n\\t"'),
        ('"popl %%es\\n\\tpopl %%ds\\n\\tpopl %%ebp"', '"popl %%es\\n\\tpopl %%ebp"'),
    ], True),
    # The port write's value and port swapped.
    "port-write-swapped": ("dos_platform.cpp", [
        ('asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port) : "memory");',
         'asm volatile("outb %0, %w1" : : "a"(static_cast<uint8_t>(port)), '
         '"Nd"(static_cast<uint16_t>(value)) : "memory");'),
    ], False),
    # The memory check one paragraph off: the exact need is refused.
    "memory-check-off-by-one": ("entry.S", [("    jbe enough_memory\n", "    jb enough_memory\n")], False),
    # COMINFO's interrupt-line recorders, which interrupt whatever runs:
    # one that uses BX without keeping it,
    "recorder-bx-not-kept": ("line_recorders.S", [
        ("master_line:\n    orb %al, %cs:LinesFired\n    push %bx\n", "master_line:\n    orb %al, %cs:LinesFired\n"),
        ("    out %al, $PIC_MASTER_COMMAND\n    pop %bx\n    pop %ax\n    iret\n\nslave_line:",
         "    out %al, $PIC_MASTER_COMMAND\n    pop %ax\n    iret\n\nslave_line:"),
    ], False, "COMINFO"),
    # one that never ends its interrupt,
    "recorder-no-eoi": ("line_recorders.S", [
        ("    mov %bh, %al\n    out %al, $PIC_MASTER_COMMAND\n    pop %bx\n", "    pop %bx\n"),
    ], False, "COMINFO"),
    # the walk over the watched lines losing BP, which the compiled code keeps,
    "watch-bp-not-kept": ("line_recorders.S", [
        ("    push %di\n    push %bp\n    mov WatchedLines, %si\n", "    push %di\n    mov WatchedLines, %si\n"),
        ("    pop %bp\n    pop %di\n    pop %si\n", "    pop %di\n    pop %si\n"),
    ], False, "COMINFO"),
    # and the masks set with interrupts left off.
    "open-lines-no-sti": ("line_recorders.S", [("1:  sti\n    retl\n", "1:  retl\n")], False, "COMINFO"),
}

USAGE = """usage: faults.py --names
       faults.py --untidy-only
       faults.py FAULT SOURCE_ROOT OUT_DIR"""


def Program(fault):
    return FAULTS[fault][3] if len(FAULTS[fault]) > 3 else "BAUDSET"


def Plant(fault, root, out):
    name, replacements = FAULTS[fault][:2]
    source = os.path.join(root, "platform", "dos")
    os.makedirs(out, exist_ok=True)
    for entry in sorted(os.listdir(source)):
        shutil.copyfile(os.path.join(source, entry), os.path.join(out, entry))
    path = os.path.join(out, name)
    with open(path) as f:
        text = f.read()
    for old, new in replacements:
        if text.count(old) != 1:
            print("faults.py: %s: %r occurs %d times in %s" % (fault, old, text.count(old), name), file=sys.stderr)
            return 1
        text = text.replace(old, new)
    with open(path, "w") as f:
        f.write(text)
    return 0


def main(argv):
    if argv == ["--names"]:
        print("\n".join(FAULTS))
        return 0
    if argv == ["--untidy-only"]:
        print("\n".join(name for name, fault in FAULTS.items() if fault[2]))
        return 0
    if argv == ["--programs"]:
        print("\n".join("%s %s" % (name, Program(name)) for name in FAULTS))
        return 0
    if len(argv) != 3 or argv[0] not in FAULTS:
        print(USAGE, file=sys.stderr)
        return 2
    return Plant(*argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
