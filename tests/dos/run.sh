#!/usr/bin/env bash
# Runs the .COM files in DOSBox, each case against pcsim on DOSBox's machine.
# Usage: tests/dos/run.sh BUILD_DIR [-j N] [--list] [NAME...]
set -euo pipefail
if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [-j N] [--list] [NAME...]" >&2
    exit 2
fi
exec python3 -B "$(dirname "$0")/harness.py" "$@"
