#!/usr/bin/env bash
# Fails when a C++ source is not formatted as .clang-format says.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/dos/fixtures/')
clang-format-14 --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files clean"
