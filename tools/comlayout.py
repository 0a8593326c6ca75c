#!/usr/bin/env python3
"""Reads a linked DOS program (the ELF file the .COM is written from) and
writes what the simulated PC needs to run the .COM on its emulated CPU, after
checking that the code holds no instruction an 80386 lacks.

    comlayout.py PROGRAM.elf OUT.layout     check, then write the layout
    comlayout.py --check PROGRAM.elf...     check only

The layout is one fact a line, addresses in hexadecimal offsets of the
program's segment:

    code START END          the code section
    image_end ADDR          end of the bytes in the .COM file
    bss_end ADDR            end of the zeroed data
    stack_top ADDR          the initial stack pointer; the memory the program needs
    guard_handler ADDR      the Ctrl-Break/Ctrl-C guard handler
    entry386 ADDR           the first instruction of the entry code that needs an 80386
    cli ADDR...             the instructions the simulated PC accounts for:
    sti ADDR...               the interrupt flag,
    delay ADDR...             the recovery delay (a jump to the next instruction),
    loop ADDR...              the access pause's counting loop (a loop to itself),
    pushf ADDR...             and the flags pushed by the processor check

The instructions are found by disassembling the code section with objdump,
one symbol at a time, so that the check and the layout see instructions,
never text that happens to hold the same bytes.
"""
import re
import subprocess
import sys

# The 80386's instructions in objdump's Intel notation (operand-size forms
# such as pushd, calld and retd are folded onto their base name below). The
# 80387 is not among them: a 386 need not have a coprocessor.
I386 = set("""
aaa aad aam aas adc add and arpl bound bsf bsr bt btc btr bts call cbw cdq clc cld cli clts
cmc cmp cmps cmpsb cmpsw cmpsd cwd cwde daa das dec div enter hlt idiv imul in inc ins insb
insw insd int int3 into iret iretd ja jae jb jbe jcxz jecxz je jg jge jl jle jmp jne jno jnp jns
jo jp js lahf lar lds lea leave les lfs lgdt lgs lidt lldt lmsw loop loope loopne lsl lss ltr
lods lodsb lodsw lodsd mov movs movsb movsw movsd movsx movzx mul neg nop not or out outs outsb outsw outsd pop popa
popad popf popfd push pusha pushad pushf pushfd rcl rcr ret retf rol ror sahf sal sar sbb
scas scasb scasw scasd seta setae setb setbe sete setg setge setl setle setne setno setnp
setns seto setp sets sgdt shl shld shr shrd sidt sldt smsw stc std sti stos stosb stosw stosd
str sub test verr verw wait fwait xchg xlat xlatb xor lcall ljmp lret
""".split())

# The 8086's instructions, for the unpacker that runs before the processor
# check. Mnemonics the 8086 has in some forms only are refused by their
# opcode below.
I8086 = set("""
aaa aad aam aas adc add and call cbw clc cld cli cmc cmp cmps cmpsb cmpsw cwd daa das dec div hlt
idiv imul in inc int int3 into iret ja jae jb jbe jcxz je jg jge jl jle jmp jne jno jnp jns jo jp js
lahf lds lea les lods lodsb lodsw loop loope loopne mov movs movsb movsw mul neg nop not or out pop
popf push pushf rcl rcr ret retf rol ror sahf sal sar sbb scas scasb scasw shl shr stc std sti stos
stosb stosw sub test wait fwait xchg xlat xlatb xor lcall ljmp lret
""".split())
# Opcodes of the 80186 and later: 0Fh (two-byte opcodes; POP CS on the 8086),
# 60h-6Fh (PUSHA, POPA, BOUND, ARPL, FS:, GS:, operand and address size,
# PUSH and IMUL with an immediate, INS, OUTS), C0h/C1h (shifts by an
# immediate count), C8h/C9h (ENTER, LEAVE).
NOT_8086_OPCODES = {0x0F, 0xC0, 0xC1, 0xC8, 0xC9} | set(range(0x60, 0x70))
# Prefixes the 8086 has: segment overrides, LOCK, REP.
PREFIXES_8086 = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}

# Prefixes objdump prints as words of their own.
PREFIXES = {"addr32", "addr16", "data16", "data32", "rep", "repz", "repe", "repnz", "repne",
            "lock", "cs", "ds", "es", "fs", "gs", "ss"}

LINE = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+)\t(.*)$")
SYMBOL = re.compile(r"^([0-9a-f]+) <(.+)>:$")


def Base(mnemonic):
    """pushd, calld, retd, popfw... are the 386's operand-size forms."""
    if mnemonic in I386:
        return mnemonic
    for suffix in ("d", "w"):
        if mnemonic.endswith(suffix) and mnemonic[:-1] in I386:
            return mnemonic[:-1]
    return None


def Disassemble(elf):
    """Yields (symbol, address, bytes, mnemonic words) for each instruction of .text."""
    out = subprocess.run(["objdump", "-d", "-j", ".text", "-M", "intel,i8086", "-w", elf],
                         check=True, capture_output=True, text=True).stdout
    symbol = "?"
    for line in out.splitlines():
        m = SYMBOL.match(line)
        if m:
            symbol = m.group(2)
            continue
        m = LINE.match(line)
        if not m:
            continue
        address = int(m.group(1), 16)
        raw = bytes.fromhex(m.group(2).replace(" ", ""))
        words = m.group(3).split()
        yield symbol, address, raw, words


def Symbols(elf):
    out = subprocess.run(["nm", elf], check=True, capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16)
    return table


def Check(elf):
    """The instructions an 80386 does not have, one line each."""
    problems = []
    for symbol, address, raw, words in Disassemble(elf):
        mnemonics = [w for w in words if w not in PREFIXES]
        mnemonic = mnemonics[0] if mnemonics else ""
        if Base(mnemonic) is None:
            problems.append("%s: %04x <%s> %s (%s)" % (elf, address, symbol, " ".join(words), raw.hex()))
    return problems


def Check8086(elf):
    """The instructions an 8086 does not have, one line each."""
    problems = []
    for symbol, address, raw, words in Disassemble(elf):
        mnemonics = [w for w in words if w not in PREFIXES]
        mnemonic = mnemonics[0] if mnemonics else ""
        opcode = next((b for b in raw if b not in PREFIXES_8086), None)
        if mnemonic not in I8086 or opcode in NOT_8086_OPCODES:
            problems.append("%s: %04x <%s> %s (%s)" % (elf, address, symbol, " ".join(words), raw.hex()))
    return problems


def Layout(elf):
    symbols = Symbols(elf)
    events = {"cli": [], "sti": [], "delay": [], "loop": [], "pushf": []}
    code_start = None
    code_end = 0
    for symbol, address, raw, words in Disassemble(elf):
        if code_start is None:
            code_start = address
        code_end = address + len(raw)
        ops = [w for w in words if w not in PREFIXES]
        op = ops[0] if ops else ""
        target = None
        if len(ops) > 1:
            try:
                target = int(ops[1], 16)
            except ValueError:
                target = None
        if op in ("cli", "sti"):
            events[op].append(address)
        elif op == "jmp" and target == address + len(raw):
            events["delay"].append(address)
        elif op == "loop" and target == address:
            events["loop"].append(address)
        elif op in ("pushf", "pushfw"):
            events["pushf"].append(address)
    lines = [
        "code %04X %04X" % (code_start, code_end),
        "image_end %04X" % symbols["__image_end"],
        "bss_end %04X" % symbols["__bss_end"],
        "stack_top %04X" % symbols["__stack_top"],
        "guard_handler %04X" % symbols["BreakGuardHandler"],
        "entry386 %04X" % symbols["EntryOn386"],
    ]
    for name, addresses in events.items():
        lines.append(" ".join([name] + ["%04X" % a for a in addresses]))
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) >= 2 and argv[0] == "--check":
        problems = [p for elf in argv[1:] for p in Check(elf)]
        for p in problems:
            print("not an 80386 instruction: " + p, file=sys.stderr)
        return 1 if problems else 0
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[4], file=sys.stderr)
        return 2
    elf, out = argv
    problems = Check(elf)
    for p in problems:
        print("not an 80386 instruction: " + p, file=sys.stderr)
    if problems:
        return 1
    with open(out, "w") as f:
        f.write(Layout(elf))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
