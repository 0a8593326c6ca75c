#!/usr/bin/env python3
"""What the programs' pauses and tick-bounded waits came to in DOSBox, read
from the serial logs that a run of the cases left in the build folder.

Usage: timing.py BUILD_DIR [SPEED...]   (SPEED: a cycles value or max;
default: 300 3000 30000 max, each where harness.py --cycles SPEED ran)

Per speed, from the case baudset-fifo-on (COM1, FIFOs on with trigger 14),
in emulated milliseconds:
- dump: the mean spacing of the 10 accesses of DUMPST's UART item before
  the run, straight-line code whose time shows the speed DOSBox really ran
  at (about 143 cycles an access: 0.048 ms at 3000 cycles);
- paced: the mean spacing of the accesses of the FIFO drain (64 passes of
  MSR, LSR and RBR reads, each access followed by the full access pause);
- quick: the mean spacing of the divisor save with interrupts off (LCR
  write, DLM and DLL reads, LCR write, each followed by the recovery delay
  alone);
- measurement: from the first byte written to THR to the IIR read that
  shows received data, the bytes written, the IIR polls per byte, and the
  timer ticks that span holds out of the 40 tick changes the measurement
  may wait;
- key pause: the longest gap between two accesses of the program, where
  it waits for the key KEYFEED types every 4 ticks.
"""

import argparse
import statistics
import sys
from pathlib import Path
from typing import List, Optional

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(HERE))

from harness import (DEFAULT_CYCLES, UART_DUMP_ACCESSES, Run, SerialAccess, read_serial_logs,  # noqa: E402
                     runs_folder)

CASE = "baudset-fifo-on"
PORT = 1
TICK_MS = 54.9254  # 65536 PIT counts at 1.193182 MHz
TICK_BUDGET = 40  # MEASUREMENT_TICK_BUDGET in uart/fifo.h
DRAIN = ("MSR", "LSR", "RHR")
DRAIN_PASSES = 64
IIR_RECEIVE = 0x04


def is_read(a: SerialAccess, register: str) -> bool:
    return a.op == "read" and a.register == register


def drain_spacing(accesses: List[SerialAccess]) -> Optional[float]:
    """Mean spacing within the FIFO drains: runs of at least 64 passes of
    MSR, LSR, RBR reads."""
    spacings = []
    i = 0
    while i < len(accesses):
        n = 0
        while i + n < len(accesses) and is_read(accesses[i + n], DRAIN[n % 3]):
            n += 1
        if n >= DRAIN_PASSES * len(DRAIN):
            run = accesses[i:i + n]
            spacings.append((run[-1].time - run[0].time) / (n - 1))
            i += n
        else:
            i += 1
    return statistics.mean(spacings) if spacings else None


def quick_spacing(accesses: List[SerialAccess]) -> Optional[float]:
    """Mean spacing of the divisor save: LCR write with DLAB, DLM read,
    DLL read, LCR write without DLAB."""
    spacings = []
    for i in range(len(accesses) - 3):
        a, b, c, d = accesses[i:i + 4]
        if (a.op == "write" and a.register == "LCR" and a.value & 0x80 and is_read(b, "DLM") and is_read(c, "DLL")
                and d.op == "write" and d.register == "LCR" and not d.value & 0x80):
            spacings.append((d.time - a.time) / 3)
    return statistics.mean(spacings) if spacings else None


def measurement(accesses: List[SerialAccess]) -> Optional[dict]:
    writes = [i for i, a in enumerate(accesses) if a.op == "write" and a.register == "THR"]
    if not writes:
        return None
    first = writes[0]
    end = next((i for i in range(writes[-1], len(accesses))
                if is_read(accesses[i], "ISR") and accesses[i].value & IIR_RECEIVE and not accesses[i].value & 1),
               None)
    if end is None:
        return None
    polls = sum(1 for a in accesses[first:end + 1] if is_read(a, "ISR"))
    span = accesses[end].time - accesses[first].time
    return {"bytes": len(writes), "span": span, "polls": polls / len(writes), "ticks": span / TICK_MS}


def report(build: Path, speed: str) -> Optional[str]:
    folder = runs_folder(build, speed) / CASE
    if not (folder / "capture").is_dir():
        return None
    from cases import CASES
    case = next(c for c in CASES if c.name == CASE)
    logs = read_serial_logs(folder / "capture")
    if PORT not in logs:
        return None
    run = Run(case=case, folder=folder, out=b"", exit_code=None, before=None, after=None, serial_logs=logs,
              expected=b"", machine={}, report={})
    accesses = run.serial(PORT).accesses
    setup = case.setup_accesses(PORT)
    dump = logs[PORT].accesses[setup:setup + UART_DUMP_ACCESSES]
    paced, quick, m = drain_spacing(accesses), quick_spacing(accesses), measurement(accesses)
    gaps = [b.time - a.time for a, b in zip(accesses, accesses[1:])]

    def ms(value: Optional[float]) -> str:
        return "%.4f" % value if value is not None else "-"

    fields = [speed, ms((dump[-1].time - dump[0].time) / (len(dump) - 1)), ms(paced), ms(quick)]
    if m:
        fields += ["%.2f" % m["span"], "%d" % m["bytes"], "%.1f" % m["polls"],
                   "%.2f of %d" % (m["ticks"], TICK_BUDGET)]
    else:
        fields += ["-"] * 4
    fields.append("%.1f" % max(gaps) if gaps else "-")
    return "| " + " | ".join(fields) + " |"


def main() -> int:
    parser = argparse.ArgumentParser(description="pauses and waits of the programs in DOSBox, per speed")
    parser.add_argument("build", type=Path)
    parser.add_argument("speeds", nargs="*", default=["300", DEFAULT_CYCLES, "30000", "max"])
    options = parser.parse_args()
    print("| cycles | dump access (ms) | paced access (ms) | quick access (ms) | measurement (ms) | bytes "
          "| IIR polls a byte | ticks of the budget | key pause (ms) |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    missing = []
    for speed in options.speeds:
        line = report(options.build.resolve(), speed)
        if line is None:
            missing.append(speed)
        else:
            print(line)
    for speed in missing:
        print("no serial log of %s at cycles %s: run harness.py --cycles %s %s first" % (CASE, speed, speed, CASE))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
