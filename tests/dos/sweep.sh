#!/usr/bin/env bash
# Runs every DOSBox case at each CPU speed, from an 8088-class machine
# (300 emulated instructions per millisecond) to as fast as the host goes,
# and prints one summary line per speed: passed, failed, wall time.
# Usage: tests/dos/sweep.sh BUILD_DIR [-j N] [NAME...]
# Each speed's output is kept in BUILD_DIR/dos-sweep/cycles-SPEED.txt and its
# case folders in BUILD_DIR/dos-runs-cycles-SPEED/ (dos-runs/ for 3000, the
# default speed). The exit status is 1 when a case failed at any speed.
set -uo pipefail
if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [-j N] [NAME...]" >&2
    exit 2
fi
build=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
speeds=(300 3000 30000 max)
mkdir -p "$build/dos-sweep"

status=0
summary=()
sweep_start=$(date +%s.%N)
for speed in "${speeds[@]}"; do
    out="$build/dos-sweep/cycles-$speed.txt"
    echo "== cycles $speed"
    start=$(date +%s.%N)
    python3 -B "$here/harness.py" "$build" --cycles "$speed" "$@" | tee "$out"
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
    summary+=("$(printf '%-8s %-40s %6.1f s' "$speed" "$result" "$(echo "$end - $start" | bc)")")
done
sweep_end=$(date +%s.%N)

echo
echo "== sweep summary"
printf '%-8s %-40s %8s\n' "cycles" "result" "wall"
for line in "${summary[@]}"; do
    echo "$line"
done
printf 'whole sweep: %.1f s\n' "$(echo "$sweep_end - $sweep_start" | bc)"
exit $status
