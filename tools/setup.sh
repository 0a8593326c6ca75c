# Sourced by ./pcsim and ./check: makes sure the Debian packages named in
# $NEEDED are installed (with apt-get when run as root), then configures and
# builds the tree in build/.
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
        cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
    fi
    ninja -C "$root/build" -j"$(nproc)" "$@" >&2  # one job per core (ninja would run two more)
}
