#!/usr/bin/env bash
# Measures the programs and writes docs/PERFORMANCE.md: the size of each
# .COM file, whole program runs on the simulated PC per second, and the
# emulated time of the UART accesses in DOSBox. Takes about a minute.
#   tools/perf-report.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/setup.sh"
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev dosbox dosbox-debug python3 git
# Configured again so that sim_bench exists once Google Benchmark is installed.
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
build_tree "$root" dos pcsim sim_bench
report="$root/docs/PERFORMANCE.md"
{
    echo "# Performance"
    echo
    echo "Measured with \`tools/perf-report.sh\`, which builds what it needs, runs everything below"
    echo "and writes this file (\`tools/perf/report.py\` makes the tables; \`tools/perf/sim_bench.cpp\`"
    echo "is the benchmark)."
    echo
    python3 -B "$root/tools/perf/report.py" "$root/build"
} > "$report.new"
mv "$report.new" "$report"
cat "$report"
