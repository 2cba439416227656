#!/usr/bin/env bash
# Installs what is missing, builds the editor and starts it. Needs a display;
# without one it says how to run under a virtual X server instead.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset); to run under Xvfb: xvfb-run -a bash scripts/run.sh" >&2
    exit 1
fi

bash scripts/deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs" --target murkova
exec build/src/app/murkova
