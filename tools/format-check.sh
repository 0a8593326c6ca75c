#!/usr/bin/env bash
# Fails when a C++ source is not formatted as .clang-format says. The files
# are the project's own (tools/project-files.sh: git, or the MANIFEST of the
# source zip).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
listed=$("$root/tools/project-files.sh")
mapfile -t files < <(grep -E '\.(cpp|h)$' <<<"$listed" || true)
if [ ${#files[@]} -eq 0 ]; then
    echo "format: no C++ files found in the project's file list" >&2
    exit 1
fi
clang-format-14 --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files clean"
