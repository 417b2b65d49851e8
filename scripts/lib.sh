# Shared by the scripts: installs what the build needs when it is missing.
# shellcheck shell=bash

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
        echo "need root (or sudo) to install: $*" >&2; return 1; fi
}

# ensure_packages PKG...: installs the Debian packages that are not installed yet.
ensure_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

BUILD_PACKAGES=(cmake g++ make qt6-base-dev qt6-serialport-dev libgl-dev)
# What tests/desktop starts and drives: the X server, a window manager, the X tools.
DESKTOP_TEST_PACKAGES=(xvfb openbox xdotool x11-utils)

jobs() { local n; n=$(nproc); echo $(( n > 8 ? 8 : n )); }

# configure_and_build DIR [CMAKE ARGS...]
configure_and_build() {
    local dir=$1; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    # The build's own output goes to a log; on failure its end is shown.
    if ! cmake --build "$dir" -j "$(jobs)" >"$dir/build.log" 2>&1; then
        grep -E 'error|Error' "$dir/build.log" | head -n 40 >&2 || true
        tail -n 40 "$dir/build.log" >&2
        return 1
    fi
    grep -E 'warning:' "$dir/build.log" >&2 || true
}
