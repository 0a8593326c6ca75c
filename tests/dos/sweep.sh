#!/usr/bin/env bash
# Runs every DOSBox case at each CPU speed, from an 8088-class machine
# (300 emulated instructions per millisecond) to as fast as the host goes,
# and prints one summary line per speed: passed, failed, wall time.
# Usage: tests/dos/sweep.sh BUILD_DIR [-j N] [NAME...]
# Each speed's output is kept in BUILD_DIR/dos-sweep/cycles-SPEED.txt and its
# case folders in BUILD_DIR/dos-runs-cycles-SPEED/ (dos-runs/ for 3000, the
# default speed). Without NAMEs a table of what the access pauses and the
# FIFO measurement came to at each speed follows (timing.py). The exit status
# is 1 when a case failed at any speed.
set -uo pipefail
if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [-j N] [NAME...]" >&2
    exit 2
fi
build=$1
shift
jobs=()
names=()
while [ $# -gt 0 ]; do
    case $1 in
        -j) jobs=(-j "$2"); shift 2 ;;
        -j*) jobs=("$1"); shift ;;
        -*) echo "$0: unknown option $1 (the speeds are the sweep's own)" >&2; exit 2 ;;
        *) names+=("$1"); shift ;;
    esac
done
here=$(cd "$(dirname "$0")" && pwd)
speeds=(300 3000 30000 max)
mkdir -p "$build/dos-sweep"

seconds() {  # seconds between two `date +%s.%N` readings
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'
}

status=0
summary=()
sweep_start=$(date +%s.%N)
for speed in "${speeds[@]}"; do
    out="$build/dos-sweep/cycles-$speed.txt"
    echo "== cycles $speed"
    start=$(date +%s.%N)
    "$here/run.sh" "$build" --cycles "$speed" "${jobs[@]}" "${names[@]}" | tee "$out"
    rc=${PIPESTATUS[0]}
    end=$(date +%s.%N)
    result=$(tail -n 1 "$out")
    if [ "$rc" -ne 0 ]; then
        status=1
        case "$result" in
            *passed*) ;;
            *) result="harness stopped (status $rc)" ;;
        esac
    fi
    summary+=("$(printf '%-8s %-40s %6s s' "$speed" "$result" "$(seconds "$start" "$end")")")
done
sweep_end=$(date +%s.%N)

echo
echo "== sweep summary"
printf '%-8s %-40s %8s\n' "cycles" "result" "wall"
for line in "${summary[@]}"; do
    echo "$line"
done
echo "whole sweep: $(seconds "$sweep_start" "$sweep_end") s"

if [ ${#names[@]} -eq 0 ]; then
    echo
    echo "== pauses and waits per speed (emulated ms, from the serial logs of baudset-fifo-on)"
    python3 -B "$here/timing.py" "$build" "${speeds[@]}" || status=1
fi
exit $status
