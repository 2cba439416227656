#!/usr/bin/env bash
# Starts the editor in a real X server (Xvfb, no window manager), checks that it
# maps a window with the program's title at the small mode's size, and leaves a
# screenshot in the output folder. Exit 77 (skipped) where Xvfb is missing.
# Usage: real_window.sh <murkova executable> <output folder>
set -euo pipefail

exe=$1
out=$2
title="むるかのリンテ パラメータエディタ"

for tool in Xvfb xdotool xwininfo import; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to the fd we give.
exec {fd}>"$work/display"
Xvfb -displayfd "$fd" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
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

mkdir -p "$work/run" "$work/config"
chmod 700 "$work/run"
XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$exe" &
app_pid=$!

win=""
for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && break
    sleep 0.1
done
if [ -z "$win" ]; then
    echo "no window titled \"$title\" was mapped"; exit 1
fi

info=$(xwininfo -id "$win")
width=$(awk '/^ *Width:/ {print $2}' <<<"$info")
height=$(awk '/^ *Height:/ {print $2}' <<<"$info")
state=$(awk '/Map State:/ {print $3}' <<<"$info")
echo "window $win: ${width}x${height}, $state"

sleep 0.5  # let the first frame reach the screen before the picture
import -window root "$out/app_real_window.png"
echo "screenshot: $out/app_real_window.png"

fail=0
[ "$state" = "IsViewable" ] || { echo "window is not viewable"; fail=1; }
[ "$width" = 390 ] && [ "$height" = 318 ] || { echo "expected 390x318, got ${width}x${height}"; fail=1; }
kill -0 "$app_pid" 2>/dev/null || { echo "the editor ended by itself"; fail=1; }
exit $fail
