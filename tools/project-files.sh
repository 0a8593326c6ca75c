#!/usr/bin/env bash
# Prints the project's own files, one path a line, relative to the root:
# what git tracks in a git checkout; otherwise what MANIFEST lists (./release
# writes MANIFEST into the source zip, whose unpacked tree has no git).
#   tools/project-files.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -e "$root/.git" ]; then
    git -C "$root" ls-files -z | tr '\0' '\n'
elif [ -f "$root/MANIFEST" ]; then
    grep -v '^$' "$root/MANIFEST"
else
    echo "$root is no git checkout and has no MANIFEST: its file list is unknown" >&2
    exit 1
fi
