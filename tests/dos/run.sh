#!/usr/bin/env bash
# Runs the .COM files in DOSBox, each case against pcsim on DOSBox's machine.
# Usage: tests/dos/run.sh BUILD_DIR [-j N] [--cycles N|max] [--list] [NAME...]
# The harness's own tests (log parser, cut of the program's accesses, speed
# option) run first.
set -euo pipefail
if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [-j N] [--cycles N|max] [--list] [NAME...]" >&2
    exit 2
fi
here=$(dirname "$0")
if ! tests=$(python3 -B "$here/harness_test.py" 2>&1); then
    echo "$tests" >&2
    exit 1
fi
exec python3 -B "$here/harness.py" "$@"
