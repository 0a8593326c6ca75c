#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) in
# build-fuzz/ and runs them.
#
#   tests/fuzz/run.sh                 bounded run of every target, and the
#                                     whole table of polling loops run round
#                                     by round against skipped (the host tests
#                                     leave out its slow rows), on two lanes
#                                     when there are two cores (./check)
#                                     (fuzz_binary and the table run the .COM
#                                     files of build/, which this script
#                                     builds first, with build/host_tests)
#   tests/fuzz/run.sh campaign SECS [TARGET...]
#                                     long campaign: each target (default: all)
#                                     SECS seconds, new inputs kept in
#                                     build-fuzz/corpus/
#   tests/fuzz/run.sh replay TARGET FILE...
#                                     runs single inputs (a crash, a slow unit)
#   tests/fuzz/run.sh rate SECS       fuzz_run's runs a second from its seeds
#                                     (-seed=1), polling loops skipped and
#                                     with every round run (FUZZ_EVERY_ROUND)
#
# Environment: FUZZ_SECONDS_SWITCHES / FUZZ_SECONDS_RUN / FUZZ_SECONDS_BINARY
# (bounded run lengths, default 15, 40 and 20), FUZZ_JOBS (campaign: parallel jobs per target, default 1).
# A broken invariant prints the rule, the program, tail, environment and the
# machine (as a machine file), and leaves the input as build-fuzz/crash-*.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/build-fuzz"
targets=(fuzz_switches fuzz_run fuzz_binary)

source "$root/tools/setup.sh"
build_tree "$root" dos host_tests
if [ ! -f "$out/build.ninja" ]; then
    cmake -S "$here" -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
ninja -C "$out" -j"$(nproc)" >&2

seconds_for() {
    case $1 in
        fuzz_switches) echo "${FUZZ_SECONDS_SWITCHES:-15}" ;;
        fuzz_run) echo "${FUZZ_SECONDS_RUN:-40}" ;;
        fuzz_binary) echo "${FUZZ_SECONDS_BINARY:-20}" ;;
    esac
}

run_target() {  # target seconds corpus-dir [extra args]
    local target=$1 seconds=$2 corpus=$3
    shift 3
    mkdir -p "$corpus"
    local seeds=$here/corpus/$target
    [ "$target" = fuzz_binary ] && seeds=$here/corpus/fuzz_run  # the same cases, as the .COM files
    (cd "$out" && LSAN_OPTIONS=print_suppressions=0 "./$target" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=60 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$out/" "$@" 2>&1) |
        tee "$out/$target.log" | grep -E "stat::number_of_executed_units|stat::average_exec|== |^  |SUMMARY|Test unit" || true
    if grep -q -E "^==[0-9]+== ERROR|== invariant broken|== parser invariant broken|SUMMARY: " "$out/$target.log"; then
        echo "$target: failure, see $out/$target.log" >&2
        return 1
    fi
}

bounded_target() {  # target: a bounded run on a fresh corpus
    echo "-- $1 ($(seconds_for "$1")s)"
    local work status=0
    work=$(mktemp -d)
    run_target "$1" "$(seconds_for "$1")" "$work" || status=1
    rm -rf "$work"
    return $status
}

# Every row of the polling-loop table (tests/polling_loop_test.cpp), its
# slow rows included: each run with every round of its polling loops run
# and with them skipped, as the host build and as the .COM file.
polling_table() {
    echo "-- the polling-loop table, every round against skipped"
    "$root/build/host_tests" --gtest_filter='*/PollingLoopRuns.*'
}

# Two lanes of about a minute each: fuzz_run then fuzz_switches, and the
# polling-loop table then fuzz_binary. Each lane keeps a core, so a fuzz
# target gets the runs its seconds give it alone.
bounded_lanes() {
    local status=0 lane first
    lane=$(mktemp)
    {
        s=0
        bounded_target fuzz_run || s=1
        bounded_target fuzz_switches || s=1
        exit $s
    } > "$lane" 2>&1 &
    first=$!
    polling_table || status=1
    bounded_target fuzz_binary || status=1
    wait "$first" || status=1
    cat "$lane"
    rm -f "$lane"
    return $status
}

case ${1:-bounded} in
    bounded)
        if [ "$(nproc)" -ge 2 ]; then
            bounded_lanes
            exit
        fi
        status=0
        for t in "${targets[@]}"; do
            bounded_target "$t" || status=1
        done
        polling_table || status=1
        exit $status
        ;;
    campaign)
        secs=${2:-1200}
        shift $(($# < 2 ? $# : 2))
        if [ $# -gt 0 ]; then
            for t in "$@"; do
                case $t in fuzz_switches | fuzz_run | fuzz_binary) ;; *) echo "no target $t" >&2; exit 2 ;; esac
            done
            targets=("$@")
        fi
        status=0
        for t in "${targets[@]}"; do
            echo "-- $t (${secs}s, ${FUZZ_JOBS:-1} job(s))"
            if [ "${FUZZ_JOBS:-1}" -gt 1 ]; then
                run_target "$t" "$secs" "$out/corpus/$t" -fork="${FUZZ_JOBS}" -ignore_crashes=1 || status=1
            else
                run_target "$t" "$secs" "$out/corpus/$t" || status=1
            fi
        done
        exit $status
        ;;
    rate)
        secs=${2:-30}
        for way in skipped "every round"; do
            work=$(mktemp -d)
            if [ "$way" = skipped ]; then
                run_target fuzz_run "$secs" "$work" -seed=1 > /dev/null
            else
                FUZZ_EVERY_ROUND=1 run_target fuzz_run "$secs" "$work" -seed=1 > /dev/null
            fi
            rm -rf "$work"
            runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/fuzz_run.log")
            per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/fuzz_run.log")
            echo "fuzz_run $way: $per_second runs a second ($runs runs in ${secs} s)"
        done
        ;;
    replay)
        target=$2
        shift 2
        (cd "$out" && "./$target" "$@")
        ;;
    *)
        echo "usage: $0 [bounded | campaign SECONDS [TARGET...] | rate SECONDS | replay TARGET FILE...]" >&2
        exit 2
        ;;
esac
