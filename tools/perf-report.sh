#!/usr/bin/env bash
# Measures the programs and writes build/PERFORMANCE.md: the size of each
# .COM file, whole program runs on the simulated PC per second, and the
# emulated time of the UART accesses in DOSBox. Takes about four minutes
# (a minute of it measuring fuzz_run's rate, two the benchmark).
#   tools/perf-report.sh                  writes build/PERFORMANCE.md
#   tools/perf-report.sh --update-docs    writes docs/PERFORMANCE.md (tracked)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case $# in
    0) report="$root/build/PERFORMANCE.md" ;;
    1) [ "$1" = --update-docs ] || { echo "usage: $0 [--update-docs]" >&2; exit 2; }
       report="$root/docs/PERFORMANCE.md" ;;
    *) echo "usage: $0 [--update-docs]" >&2; exit 2 ;;
esac
source "$root/tools/setup.sh"
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev dosbox dosbox-debug python3 git
# Configured again so that sim_bench exists once Google Benchmark is installed.
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
build_tree "$root" dos dos_tools pcsim sim_bench
{
    echo "# Performance"
    echo
    echo "Measured with \`tools/perf-report.sh --update-docs\`, which builds what it needs, runs"
    echo "everything below and writes this file (without the option it writes \`build/PERFORMANCE.md\`;"
    echo "\`tools/perf/report.py\` makes the tables; \`tools/perf/sim_bench.cpp\` is the benchmark)."
    echo
    python3 -B "$root/tools/perf/report.py" "$root/build"
} > "$report.new"
mv "$report.new" "$report"
cat "$report"
