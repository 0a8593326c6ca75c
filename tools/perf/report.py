#!/usr/bin/env python3
"""Measures the programs and prints the performance report as Markdown.

    report.py BUILD_DIR

1. The size of each .COM file as shipped (packed, tools/compack.py) and of
   the image it unpacks to, split into code, texts and tables (from the
   linked ELF file beside it), and the memory each program needs; the
   unpacker's size, and its time in DOSBox at an 8088's speed and at the
   harness's default.
2. Whole program runs on the simulated PC per second of host CPU time
   (BUILD_DIR/sim_bench, Google Benchmark), for sizing fuzz campaigns, with
   polling loops skipped and with every round run; and fuzz_run's runs a
   second on fuzzed machines, both ways (tests/fuzz/run.sh rate).
3. In DOSBox (dosbox-debug with its serial log, through the tests/dos
   harness): the emulated time from the first to the last UART register
   access of BAUDSET /1 /S9600 and of UartInit /0, next to what the
   behaviour itself needs.
"""

import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Dict, List, Tuple

ROOT = Path(__file__).resolve().parent.parent.parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(ROOT / "tests" / "dos"))
import harness  # noqa: E402  (the DOSBox runner and serial-log parser of tests/dos)

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from programs import Programs  # noqa: E402  (tools/programs.py: the program table)

PROGRAMS = tuple(upper for _, upper in Programs())
SIZE_TARGET = 6 * 1024
PARAGRAPH = 16

# The FIFO trigger measurement runs the UART at divisor 11 (115200 / 11 bit/s)
# with 8N1 frames: start bit, 8 data bits, stop bit.
MEASUREMENT_BIT_RATE = 115200 / 11
FRAME_BITS = 10
BYTE_MS = 1000.0 * FRAME_BITS / MEASUREMENT_BIT_RATE
# A gap between two register accesses longer than this is the key pause:
# a 16550A needs no tick wait, and the longest step of the measurement is
# one byte time (under 1 ms).
KEY_PAUSE_MIN_MS = 20.0
# How long fuzz_run runs each way for its rate.
FUZZ_RATE_SECONDS = 30


# ---------------------------------------------------------------------------
# Sizes
# ---------------------------------------------------------------------------


def section_sizes(elf: Path) -> Dict[str, int]:
    out = subprocess.run(["size", "-A", str(elf)], check=True, capture_output=True, text=True).stdout
    sizes = {}
    for line in out.splitlines():
        words = line.split()
        if len(words) >= 2 and words[0].startswith(".") and words[1].isdigit():
            sizes[words[0]] = int(words[1])
    return sizes


def named_rodata(elf: Path) -> int:
    """Bytes of the named read-only objects: the constant tables (divisors,
    rate and format names, the reserved-address map), the program record and
    the descriptors of the texts. What is left of .rodata is text bytes."""
    out = subprocess.run(["nm", "-S", str(elf)], check=True, capture_output=True, text=True).stdout
    total = 0
    for line in out.splitlines():
        words = line.split()
        if len(words) == 4 and words[2] in ("r", "R"):
            total += int(words[1], 16)
    return total


def pack_facts(build: Path, name: str) -> Dict[str, int]:
    """BUILD/elf/NAME.pack, the packer's facts of the packed file (hex)."""
    facts = {}
    for line in (build / "elf" / (name + ".pack")).read_text().splitlines():
        words = line.split()
        facts[words[0]] = int(words[1], 16)
    return facts


def size_rows(build: Path) -> List[Tuple[str, int, int, int, int, int, int]]:
    """(program, .COM bytes, image bytes, code, texts, tables, memory needed
    in bytes)."""
    rows = []
    for name in PROGRAMS:
        com = build / "dos" / (name + ".COM")
        elf = build / "elf" / (name + ".elf")
        sections = section_sizes(elf)
        tables = named_rodata(elf) + sections.get(".data", 0)
        texts = sections.get(".rodata", 0) - named_rodata(elf)
        image = (build / "elf" / (name + ".img")).stat().st_size
        memory = pack_facts(build, name)["memory_need"] * PARAGRAPH
        rows.append((name, com.stat().st_size, image, sections.get(".text", 0), texts, tables, memory))
    return rows


def size_table(rows) -> List[str]:
    lines = ["| program | .COM bytes (packed) | under 6 KB by | image bytes | code | texts | tables and records | "
             "memory needed |",
             "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name, size, image, code, texts, tables, memory in rows:
        lines.append("| %s | %d | %d | %d | %d | %d | %d | %d |" % (name, size, SIZE_TARGET - size, image, code,
                                                                     texts, tables, memory))
    return lines


def code_overhead(elf: Path) -> Tuple[int, int]:
    """The bytes that -m16 adds to the code: operand- and address-size
    prefixes (66h, 67h) of its 32-bit instructions, and the three extra
    bytes of each 32-bit near call (66h E8 and a 4-byte displacement, where
    16-bit code has E8 and 2 bytes)."""
    out = subprocess.run(["objdump", "-d", "-j", ".text", "-m", "i8086", str(elf)], check=True,
                         capture_output=True, text=True).stdout
    prefixes = calls = 0
    for line in out.splitlines():
        m = re.match(r"\s+[0-9a-f]+:\t((?:[0-9a-f]{2} )+)", line)
        if not m:
            continue
        octets = m.group(1).split()
        for octet in octets:
            if octet not in ("66", "67"):
                break
            prefixes += 1
        if octets[:2] == ["66", "e8"]:
            calls += 1
    return prefixes, calls


def largest_routines(elf: Path, count: int) -> List[Tuple[str, int]]:
    out = subprocess.run(["nm", "-C", "-S", "--size-sort", str(elf)], check=True, capture_output=True,
                         text=True).stdout
    routines = []
    for line in out.splitlines():
        words = line.split(None, 3)
        if len(words) == 4 and words[2] in ("t", "T"):
            routines.append((words[3].replace("(anonymous namespace)::", "").split("(")[0], int(words[1], 16)))
    return routines[-count:][::-1]


def overhead_table(build: Path, rows) -> List[str]:
    lines = ["| program | code | of it 66h/67h prefixes | 32-bit calls (3 bytes each more) | largest routines |",
             "|---|---:|---:|---:|---|"]
    for name, _, _, code, _, _, _ in rows:
        elf = build / "elf" / (name + ".elf")
        prefixes, calls = code_overhead(elf)
        big = ", ".join("%s %d" % r for r in largest_routines(elf, 4))
        lines.append("| %s | %d | %d | %d (%d bytes) | %s |" % (name, code, prefixes, calls, 3 * calls, big))
    return lines


# ---------------------------------------------------------------------------
# The unpacker
# ---------------------------------------------------------------------------

# The run whose unpacking is timed, and the speeds: DOSBox's cycles=fixed
# 300 is the harness's 8088 at 4.77 MHz.
UNPACK_PROGRAM, UNPACK_ARGS = "BAUDSET", "/1 /S9600"
UNPACK_CYCLES = ("300", harness.DEFAULT_CYCLES)


def unpacker_sizes(build: Path) -> Tuple[int, int]:
    """(head, decoder) bytes of the linked unpacker; the memory refusal
    text goes between them."""
    out = subprocess.run(["nm", str(build / "elf" / "UNPACKER.elf")], check=True, capture_output=True,
                         text=True).stdout
    symbols = {w[2]: int(w[0], 16) for w in (line.split() for line in out.splitlines()) if len(w) == 3}
    return symbols["MemoryText"] - symbols["UnpackerHead"], symbols["DecoderEnd"] - symbols["Decoder"]


def first_access_ms(build: Path, tools, label: str, com: Path, cycles: str) -> float:
    """Emulated ms from DUMPST's last COM1 access before the program to the
    program's first: DOS loading the file, the unpacking if any, and the
    program's start-up to its first access."""
    case = harness.Case("perf-unpack-%s-%s" % (label, cycles), UNPACK_PROGRAM, UNPACK_ARGS, serial_log=(1,))
    folder = build / "perf-runs" / case.name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    problem = harness.run_dosbox(case, folder, com, tools, cycles)
    if problem:
        raise SystemExit("%s: %s" % (case.name, problem))
    logs = harness.read_serial_logs(folder / "capture")
    run = harness.Run(case=case, folder=folder, out=b"", exit_code=None, before=None, after=None,
                      serial_logs=logs, expected=b"", machine={}, report={})
    program = run.serial(1).accesses
    whole = logs[1].accesses
    dump_before_ends = len(whole) - len(program) - harness.UART_DUMP_ACCESSES
    return program[0].time - whole[dump_before_ends - 1].time


def unpack_times(build: Path) -> List[Tuple[str, float, float]]:
    """(cycles, ms with the packed file, ms with the image as the file)."""
    tools = harness.build_tools(build / "dos-tools")
    unpacked = build / "perf-runs" / "image" / (UNPACK_PROGRAM + ".COM")
    unpacked.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(build / "elf" / (UNPACK_PROGRAM + ".img"), unpacked)
    packed = build / "dos" / (UNPACK_PROGRAM + ".COM")
    return [(cycles, first_access_ms(build, tools, "packed", packed, cycles),
             first_access_ms(build, tools, "image", unpacked, cycles)) for cycles in UNPACK_CYCLES]


def unpack_table(times) -> List[str]:
    lines = ["| DOSBox cycles | the packed file | its image as the file | the unpacking |",
             "|---|---:|---:|---:|"]
    for cycles, packed, image in times:
        lines.append("| %s | %.1f ms | %.1f ms | %.1f ms |" % (cycles, packed, image, packed - image))
    return lines


# ---------------------------------------------------------------------------
# Simulated runs per second
# ---------------------------------------------------------------------------


MODES = ("host", "host_every_round", "binary", "binary_every_round")


def bench_rows(build: Path) -> List[Tuple[str, float, Dict[str, float]]]:
    """(command, simulated ms per run, runs per second by mode), in the
    benchmark's order."""
    done = subprocess.run([str(build / "sim_bench"), "--benchmark_format=json", "--benchmark_min_time=1",
                           "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
                          check=True, capture_output=True, text=True)
    rows: Dict[str, Tuple[float, Dict[str, float]]] = {}
    for r in json.loads(done.stdout)["benchmarks"]:
        if r.get("aggregate_name") != "median":
            continue
        mode = r["run_name"].split("/", 1)[0]
        simulated, rates = rows.setdefault(r["label"], (r["simulated_ms"], {}))
        rates[mode] = r["items_per_second"]
    return [(command, simulated, rates) for command, (simulated, rates) in rows.items()]


def rate(value: float) -> str:
    return "{:,.0f}".format(value)


def bench_table(rows) -> List[str]:
    lines = ["| command (built-in machine) | simulated time per run | host build | host build, every round | "
             ".COM, binary mode | .COM, every round |",
             "|---|---:|---:|---:|---:|---:|"]
    for command, simulated_ms, rates in rows:
        lines.append("| `%s` | %.1f ms | %s |" % (command, simulated_ms,
                                                 " | ".join(rate(rates[m]) for m in MODES)))
    return lines


def ratio_table(rows) -> List[str]:
    """The runs that wait on the timer against the one that does not."""
    by_command = {command: rates for command, _, rates in rows}
    base = by_command["BAUDSET /1 /S9600"]
    lines = ["| against `BAUDSET /1 /S9600` | host build | host build, every round | .COM, binary mode | "
             ".COM, every round |",
             "|---|---:|---:|---:|---:|"]
    for command in ("BAUDSET /S9600", "UartInit /0"):
        rates = by_command[command]
        lines.append("| `%s` | %s |" % (command, " | ".join("%.2f" % (rates[m] / base[m]) for m in MODES)))
    return lines


def fuzz_rates(root: Path) -> Tuple[float, float]:
    """fuzz_run's whole runs a second on fuzzed machines, polls skipped and
    every round run (tests/fuzz/run.sh rate)."""
    done = subprocess.run([str(root / "tests" / "fuzz" / "run.sh"), "rate", str(FUZZ_RATE_SECONDS)],
                          check=True, capture_output=True, text=True)
    found = {}
    for line in done.stdout.splitlines():
        m = re.match(r"fuzz_run (skipped|every round): (\d+) runs a second", line)
        if m:
            found[m.group(1)] = float(m.group(2))
    if len(found) != 2:
        raise SystemExit("tests/fuzz/run.sh rate printed no rates:\n" + done.stdout)
    return found["skipped"], found["every round"]


# ---------------------------------------------------------------------------
# DOSBox: emulated time of the register accesses
# ---------------------------------------------------------------------------

# (name, program, arguments, UART state before the run, the message the run
# must end with)
DOSBOX_RUNS = (
    ("baudset-fifos-off", "BAUDSET", "/1 /S9600", {}, b"Port data rate successfully changed!"),
    ("baudset-fifo-14", "BAUDSET", "/1 /S9600", {1: {"fifo": 14}}, b"Port data rate successfully changed!"),
    ("uartinit-fifos-off", "UartInit", "/0", {}, b"All ports were successfully reset!"),
    ("uartinit-fifos-14-8", "UartInit", "/0", {1: {"fifo": 14}, 2: {"fifo": 8}},
     b"All ports were successfully reset!"),
)


def needed_ms(uarts_before: Dict[int, Dict[str, int]]) -> float:
    """What the behaviour needs on DOSBox's 16550A ports: no tick wait for
    identification, and trigger + 1 byte times for each port whose FIFOs
    are on (the measurement sends until the receive FIFO reaches its
    trigger level)."""
    return sum((u["fifo"] + 1) * BYTE_MS for u in uarts_before.values() if u.get("fifo"))


def dosbox_measure(build: Path, tools, name, program, args, uarts_before, message):
    case = harness.Case("perf-" + name, program.upper(), args, serial_log=(1, 2), uarts_before=uarts_before)
    folder = build / "perf-runs" / name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    problem = harness.run_dosbox(case, folder, build / "dos" / (program.upper() + ".COM"), tools,
                                 harness.DEFAULT_CYCLES)
    if problem:
        raise SystemExit("%s: %s" % (name, problem))
    out = (folder / "c" / "OUT.TXT").read_bytes()
    if message not in out:
        raise SystemExit("%s: the run did not end with %r (see %s)" % (name, message.decode(), folder))
    run = harness.Run(case=case, folder=folder, out=out, exit_code=None, before=None, after=None,
                      serial_logs=harness.read_serial_logs(folder / "capture"), expected=b"", machine={},
                      report={})
    accesses = sorted((a for port in (1, 2) for a in run.serial(port).accesses), key=lambda a: a.time)
    first, last = accesses[0].time, accesses[-1].time
    gap = max((b.time - a.time for a, b in zip(accesses, accesses[1:])), default=0.0)
    pause = gap if gap >= KEY_PAUSE_MIN_MS else 0.0
    return len(accesses), last - first, pause, needed_ms(uarts_before)


def describe_uarts(uarts_before: Dict[int, Dict[str, int]]) -> str:
    parts = []
    for port in (1, 2):
        fifo = uarts_before.get(port, {}).get("fifo")
        parts.append("COM%d FIFOs %s" % (port, "on, trigger %d" % fifo if fifo else "off"))
    return ", ".join(parts)


def dosbox_table(build: Path) -> List[str]:
    tools = harness.build_tools(build / "dos-tools")
    lines = ["| command | UARTs before (DOSBox 16550A) | register accesses | first to last access | "
             "of it the key pause | the program's own time | what the behaviour needs |",
             "|---|---|---:|---:|---:|---:|---:|"]
    for name, program, args, uarts, message in DOSBOX_RUNS:
        count, span, pause, needed = dosbox_measure(build, tools, name, program, args, uarts, message)
        lines.append("| `%s %s` | %s | %d | %.1f ms | %.1f ms | %.1f ms | %.1f ms |" % (
            program, args, describe_uarts(uarts), count, span, pause, span - pause, needed))
    return lines


# ---------------------------------------------------------------------------


def machine_line() -> str:
    cpu = "unknown processor"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    load = os.getloadavg()[0] if hasattr(os, "getloadavg") else 0.0
    return "%s, %d cores, load average %.1f when measured" % (cpu, os.cpu_count() or 1, load)


def size_section(build: Path, commit: str) -> List[str]:
    """The report's first part: sizes, memory and the unpacker (about 20 s;
    with --sizes-only the report is this part alone)."""
    sizes = size_rows(build)
    head, decoder = unpacker_sizes(build)
    text = len(b"Not enough memory to run this program.\r\n$")
    unpacking = unpack_times(build)
    return [
        "## Program sizes",
        "",
        "The `.COM` files as the build writes them (commit %s), each the program's linked image packed" % commit,
        "behind an unpacker (`tools/compack.py`, `platform/dos/unpacker.S`), and the image itself",
        "(`build/elf/NAME.img`), what the unpacker rebuilds at 100h. Code is the image's `.text` section,",
        "texts the unnamed read-only bytes (messages, help screens, banner pieces), tables and records the",
        "named read-only objects and the initialised data (port tables, FIFO records, divisors, rate names,",
        "the reserved-address map, the program record, the text descriptors). Memory needed is what the",
        "program needs from its PSP on (image, data, 2 KB of stack; the larger of the entry code's need and",
        "the unpacker's, `build/elf/NAME.pack`): with less, it shows \"Not enough memory to run this",
        "program.\" and ends.",
        "",
    ] + size_table(sizes) + [
        "",
        "### The unpacker",
        "",
        "Every file starts with the same unpacker: %d bytes of head (memory check, and the move of the" % head,
        "payload and decoder to the top of the area it needs), the program's %d-byte memory refusal" % text,
        "text, and after the payload %d bytes of decoder (8086 code). The payload is the image coded" % decoder,
        "as LZ77 with an optimal parse, Elias-gamma lengths, matches at the last offset, and the",
        "targets of the 32-bit calls (66h E8h) made absolute first.",
        "",
        "Its time, from DOSBox's serial log (`dosbox-debug`, emulated time): `%s %s`, from the last" % (
            UNPACK_PROGRAM, UNPACK_ARGS),
        "COM1 access of the harness's dump that runs just before the program to the program's first",
        "COM1 access (DOS loading the file, the unpacking, the program's start-up), with the packed file",
        "and with its image as the file; `cycles=fixed 300` is the harness's 8088 at 4.77 MHz.",
        "",
    ] + unpack_table(unpacking) + [
        "",
        "### Where the bytes go",
        "",
        "Every linked image is above 6 KB; packed, every file is below it. What each image carries:",
        "",
        "- Texts: the messages, help screens and start-up texts are byte-exact and shared by no two",
        "  programs; with the banner pieces and the XJVCOMn, switch-error, processor, DOS-version and",
        "  memory texts they are 1.4 to 1.9 KB of each file.",
        "- Tables and records: port tables (ISA and Micro Channel), FIFO records, divisors, rate or",
        "  format names, the reserved-address map, the guarded vectors and drive-cache states, the",
        "  program record: 0.2 to 0.3 KB, COMINFO's 0.5 KB with its chip and source names.",
        "- Code: every program links the whole frame and hardware layer, because in the six that",
        "  change ports start-up probes COM4 and termination puts FIFO state back: switch parser and",
        "  XJVCOMn scan, banner and key pause, break and disk-cache guards, machine and DOS-box",
        "  detection, the COM4 probe, port detection and identification, and the FIFO measurement and",
        "  restoration. BIOSXCHG's own routine is a few dozen bytes; its code is that shared part.",
        "  COMINFO makes no COM4 probe but looks at every port with the same detection, identification",
        "  and measurement, puts each port back as found, finds each port's interrupt line with",
        "  handlers of its own, and builds its lines itself (rate, format, chip, modem-control and",
        "  input line names): 2.1 to 2.7 KB of code more than the others.",
        "",
        "Why the code is that large: `g++ -m16` emits 32-bit code that runs in a 16-bit segment. Each",
        "instruction on a 32-bit register carries an operand-size prefix (66h), each memory access",
        "through a 32-bit register an address-size prefix (67h) and often a 4-byte displacement, and",
        "each call is a 32-bit call (6 bytes, 3 in 16-bit code) with a 32-bit return. The build already",
        "uses what the compiler offers for size (`-Oz`, link-time optimisation, `-mregparm=3`, no frame",
        "pointer or alignment padding, section garbage collection; CMakeLists.txt); the counts below",
        "are what remains of the prefixes and long calls alone. An image of 6 KB would take a compiler",
        "that emits true 16-bit code, or assembly; packing gets the files below 6 KB instead.",
        "",
    ] + overhead_table(build, sizes)


def main() -> int:
    arguments = [a for a in sys.argv[1:] if a != "--sizes-only"]
    if len(arguments) != 1:
        raise SystemExit("usage: report.py [--sizes-only] BUILD_DIR")
    build = Path(arguments[0]).resolve()
    commit = subprocess.run(["git", "-C", str(ROOT), "log", "-1", "--format=%h"], capture_output=True,
                            text=True).stdout.strip()
    sizes = size_section(build, commit)
    if "--sizes-only" in sys.argv:
        print("\n".join(sizes))
        return 0
    host = machine_line()
    bench = bench_rows(build)
    fuzz_skipped, fuzz_every_round = fuzz_rates(ROOT)
    dosbox = dosbox_table(build)
    print("\n".join(sizes + [
        "",
        "## Simulated runs per second",
        "",
        "`build/sim_bench`: each run builds pcsim's built-in machine and runs one program to its exit",
        "(start-up, COM4 probe, the work, the message, the simulated key press, termination), the way a",
        "fuzz run does. Median of 3 repetitions of at least 1 s each; runs per second of one core's",
        "CPU time. Host: %s." % host,
        "",
        "Four ways: the program compiled into the host build, or its `.COM` file on the emulated",
        "processor (binary mode, the processor started once and reused, as the tests and fuzz runs do);",
        "each with polling loops skipped, as pcsim runs, or with every round of them run, as the",
        "simulator ran them before it skipped any (`Machine::SetPollSkipping(false)`). A run that",
        "waits on the timer tick (the two-tick waits that identify a UART without FIFO, a FIFO",
        "measurement that runs out of time) reads the tick word tens of thousands of times a wait;",
        "skipped, those rounds are accounted at once, with the same output, report, time and trace.",
        "",
    ] + bench_table(bench) + [
        "",
        "The runs that wait on the timer (the built-in machine's 16450 at 3E8h takes tick waits) as a",
        "share of the runs a second of `BAUDSET /1 /S9600`, which waits on nothing:",
        "",
    ] + ratio_table(bench) + [
        "",
        "`fuzz_run` (tests/fuzz: fuzzed machines with chaos devices, every run's invariants checked,",
        "clang with AddressSanitizer and UBSan) from its seed corpus with `-seed=1`, %d s each way:" %
        FUZZ_RATE_SECONDS,
        "",
        "| fuzz_run | whole runs a second |",
        "|---|---:|",
        "| polling loops skipped | %s |" % rate(fuzz_skipped),
        "| every round run | %s |" % rate(fuzz_every_round),
        "",
        "## Emulated time in DOSBox",
        "",
        "`dosbox-debug` (0.74, `cycles=fixed %s`) with `serial1=dummy dbgall` and `serial2=dummy dbgall`;"
        % harness.DEFAULT_CYCLES,
        "the times are those of DOSBox's serial log, emulated milliseconds, from the program's first",
        "register access on COM1 or COM2 to its last (the harness's dumps before and after are left",
        "out). The key pause (KEYFEED types Enter every 4 ticks) falls inside the span when the",
        "program puts FIFO state back at termination, after its message; it is the longest gap",
        "between two accesses and is shown apart. What the behaviour needs: a 16550A is identified",
        "without a tick wait, and the trigger measurement of a port whose FIFOs are on sends",
        "trigger + 1 bytes at 10473 bit/s (%.3f ms a byte)." % BYTE_MS,
        "",
    ] + dosbox))
    return 0


if __name__ == "__main__":
    sys.exit(main())
