# Sourced by ./pcsim, ./check and the tools: ensure_packages makes sure the
# Debian packages it is given are installed (with apt-get when run as root),
# build_tree configures and builds the tree in build/.
set -euo pipefail

ensure_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "installing: ${missing[*]}" >&2
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq >&2
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
    else
        echo "missing Debian packages: ${missing[*]}" >&2
        echo "install them with: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
}

BUILD_PACKAGES=(cmake ninja-build g++ libgtest-dev nlohmann-json3-dev libunicorn-dev binutils python3)

build_tree() {
    local root=$1
    shift
    if [ ! -f "$root/build/build.ninja" ]; then
        cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2 || return
    fi
    ninja -C "$root/build" -j"$(nproc)" "$@" >&2  # one job per core (ninja would run two more)
}

# Lines of a build, or of a dry run, that do not mean work: the re-check of
# the source globs (which a dry run always shows going on to re-run CMake).
NO_WORK_LINES=(-e '^ninja: Entering directory' -e 'Re-checking globbed directories' -e 'Re-running CMake'
    -e '^ninja: no work to do' -e '^$')

# Copies a build's output to the file $1 and says $2 on standard error,
# at once when $3 is set, else at the first line that shows work; without
# work it leaves the file as it was.
log_build_output() {
    local file=$1 message=$2 started=$3 line
    local held=()
    if [ -n "$started" ]; then
        echo "$message" >&2
        : > "$file"
    fi
    while IFS= read -r line || [ -n "$line" ]; do
        if [ -z "$started" ]; then
            if grep -q "${NO_WORK_LINES[@]}" <<< "$line"; then
                held+=("$line")
                continue
            fi
            started=1
            echo "$message" >&2
            : > "$file"
            if [ ${#held[@]} -gt 0 ]; then printf '%s\n' "${held[@]}" >> "$file"; fi
        fi
        printf '%s\n' "$line" >> "$file"
    done
}

# build_tree for ./pcsim: the output goes to build/build.log, with one line
# on standard error when something is built and none when nothing is. A dry
# run finds most work before the build starts; a change in the set of source
# files shows only in the build itself. A failed build shows the log from
# its first failure (or its end) and returns 1.
build_tree_logged() {
    local root=$1
    shift
    local log="$root/build/build.log" now= dry
    local -
    set -o pipefail
    mkdir -p "$root/build"
    if [ ! -f "$root/build/build.ninja" ]; then
        now=1
    else
        dry=$(ninja -C "$root/build" -n "$@" 2>&1 || true)
        if grep -qv "${NO_WORK_LINES[@]}" <<< "$dry"; then now=1; fi
    fi
    if build_tree "$root" "$@" 2>&1 | log_build_output "$log" "pcsim: building $*, output in $log" "$now"; then
        return 0
    fi
    echo "pcsim: the build failed; from $log:" >&2
    if grep -q '^FAILED: ' "$log"; then
        sed -n '/^FAILED: /,$p' "$log" | head -n 40 >&2
    else
        tail -n 20 "$log" >&2
    fi
    return 1
}
