#!/usr/bin/env bash
# Runs the message-box and dialog pictures test on a real X server (Xvfb)
# under a window manager (twm), so that the pictures show the boxes with the
# manager's frame and caption. Exit 77 (skipped) where Xvfb or twm is missing.
# Usage: boxes_look.sh <boxes test binary>
set -euo pipefail

binary=$1
for tool in Xvfb twm; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to the fd we give.
exec {fd}>"$work/display"
Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec {fd}>&-
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

# Xvfb has only its built-in core font. Message boxes are transient windows,
# which twm leaves without a title bar unless told.
printf '%s\n' 'RandomPlacement' 'UsePPosition "on"' 'NoGrabServer' 'DecorateTransients' 'TitleFont "fixed"' 'ResizeFont "fixed"' \
    'MenuFont "fixed"' 'IconFont "fixed"' 'IconManagerFont "fixed"' >"$work/twmrc"
twm -f "$work/twmrc" >"$work/twm.log" 2>&1 &
wm_pid=$!
# No wait for the manager: it frames the windows that are already mapped when
# it starts, and the test waits for each box's frame.
MURKOVA_UNDER_WM=1 QT_QPA_PLATFORM=xcb LANG=ja_JP.UTF-8 "$binary"
