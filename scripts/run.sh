#!/usr/bin/env bash
# Builds the editor and starts it as the user who runs this script, so that
# the build folder, the settings and the single-instance lock are theirs.
# Root is asked for (sudo) only to install missing packages. Started with sudo
# anyway, it installs as root and then builds and runs as the user who called
# sudo. Needs a display; without one it says how to run under a virtual X
# server instead.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset); to run under Xvfb: xvfb-run -a bash scripts/run.sh" >&2
    exit 1
fi

if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    bash scripts/deps.sh
    # A build folder an earlier root run left behind goes back to the user.
    [ -d build ] && chown -R "$SUDO_USER": build
    # The user's own session: the display and, where the system keeps one,
    # their runtime folder (the lock lives there).
    pass=()
    for var in DISPLAY WAYLAND_DISPLAY XAUTHORITY; do
        [ -n "${!var:-}" ] && pass+=("$var=${!var}")
    done
    user_id=$(id -u "$SUDO_USER")
    [ -d "/run/user/$user_id" ] && pass+=("XDG_RUNTIME_DIR=/run/user/$user_id")
    exec sudo -u "$SUDO_USER" -H env "${pass[@]}" bash scripts/run.sh "$@"
fi

if ! bash scripts/deps.sh 2>/dev/null; then
    if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then
        echo "run.sh: installing missing packages (asks for your password)" >&2
        sudo bash scripts/deps.sh
    else
        bash scripts/deps.sh  # says what is missing
    fi
fi

if [ -e build ] && [ ! -w build ]; then
    echo "run.sh: the build folder $PWD/build is not yours (an earlier run as root?); remove it or run: sudo chown -R $(id -un): build" >&2
    exit 1
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs" --target murkova
exec build/src/app/murkova "$@"
