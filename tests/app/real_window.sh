#!/usr/bin/env bash
# Starts the editor in a real X server (Xvfb, no window manager), checks that it
# maps a window with the program's title at the small mode's size, that the
# size comes back when another program changes it, and leaves a screenshot in
# the output folder. Then, on the same server, runs the window-look test
# binary, which measures the layout and the edit boxes' text in the fonts X
# really gives and leaves pictures of an opened save beside its own binary.
# Exit 77 (skipped) where Xvfb is missing.
# Usage: real_window.sh <murkova executable> <output folder> [look test binary]
set -euo pipefail

exe=$1
out=$2
look=${3:-}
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
# The client area is 380 x 277 below a menu bar of one line; with no window
# manager the X window is exactly that. The look test below checks the menu
# bar's height and the status bar's place to the pixel.
if [ "$width" != 380 ] || [ "$height" -lt $((277 + 12)) ] || [ "$height" -gt $((277 + 32)) ]; then
    echo "expected 380 x (277 + a menu bar), got ${width}x${height}"; fail=1
fi

# Another program resizes the window; the editor puts its size back.
xdotool windowsize "$win" 600 500 2>/dev/null || true
back=""
for _ in $(seq 50); do
    now=$(xwininfo -id "$win" | awk '/^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print w "x" h}')
    [ "$now" = "${width}x${height}" ] && { back=1; break; }
    sleep 0.1
done
[ -n "$back" ] || { echo "after a resize from outside the window stayed at $now"; fail=1; }
kill -0 "$app_pid" 2>/dev/null || { echo "the editor ended by itself"; fail=1; }

if [ -n "$look" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    mkdir -p "$work/look-config"
    XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/look-config" QT_QPA_PLATFORM=xcb "$look" ||
        { echo "the window-look test failed in the X server"; fail=1; }
fi
exit $fail
