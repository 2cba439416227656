#!/usr/bin/env bash
# Starts the editor in a real X server (Xvfb), first with no window manager,
# then under one (twm, where installed), and checks that it maps a window with
# the program's title whose client area has the size of each mode, that the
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
wm_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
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
mkdir -p "$work/run"
chmod 700 "$work/run"

fail=0
failed() { echo "$*"; fail=1; }

# Starts the editor with settings of its own and sets `win` to its window.
start_editor() {
    mkdir -p "$work/$1"
    XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/$1" QT_QPA_PLATFORM=xcb "$exe" &
    app_pid=$!
    win=""
    for _ in $(seq 100); do
        win=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1 || true)
        [ -n "$win" ] && return 0
        sleep 0.1
    done
    echo "no window titled \"$title\" was mapped"; exit 1
}

stop_editor() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}

size_of() { xwininfo -id "$1" | awk '/^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print w "x" h}'; }

# Waits until the editor's window has the size $1 (WIDTHxHEIGHT).
expect_size() {
    local now=""
    for _ in $(seq 50); do
        now=$(size_of "$win")
        [ "$now" = "$1" ] && return 0
        sleep 0.1
    done
    failed "$2: expected $1, got $now"
}

# The checks that hold with and without a window manager. The client area is
# 380 x 277 below a menu bar of one line, and the X window is exactly that;
# the look test checks the menu bar's height and the status bar's place to the
# pixel. Prints the small mode's size.
check_sizes() {
    local phase=$1 small width height
    small=$(size_of "$win")
    width=${small%x*}
    height=${small#*x}
    echo "$phase: window $win is ${small}"
    if [ "$width" != 380 ] || [ "$height" -lt $((277 + 12)) ] || [ "$height" -gt $((277 + 32)) ]; then
        failed "$phase: expected 380 x (277 + a menu bar), got $small"
    fi
    # A window manager is told not to offer any other size.
    if command -v xprop >/dev/null 2>&1; then
        hints=$(xprop -id "$win" WM_NORMAL_HINTS)
        grep -q "minimum size: $width by $height" <<<"$hints" && grep -q "maximum size: $width by $height" <<<"$hints" ||
            failed "$phase: the size hints allow other sizes: $hints"
    fi
    # The large mode from the Size menu by keyboard: 105 x 92 more.
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    xdotool key --window "$win" alt+w l
    expect_size "$((width + 105))x$((height + 92))" "$phase: large mode"
    xdotool key --window "$win" alt+w s
    expect_size "$small" "$phase: small mode again"
    # Another program resizes the window; the editor puts its size back.
    xdotool windowsize "$win" 600 500 2>/dev/null || true
    expect_size "$small" "$phase: after a resize from outside"
    kill -0 "$app_pid" 2>/dev/null || failed "$phase: the editor ended by itself"
}

start_editor config
[ "$(xwininfo -id "$win" | awk '/Map State:/ {print $3}')" = "IsViewable" ] || failed "window is not viewable"
sleep 0.5  # let the first frame reach the screen before the picture
import -window root "$out/app_real_window.png"
echo "screenshot: $out/app_real_window.png"
check_sizes "no window manager"
bare=$(size_of "$win")
stop_editor

# Under a window manager the client window keeps its size; the manager's frame
# comes around it.
if command -v twm >/dev/null 2>&1; then
    # Xvfb has only its built-in core font.
    printf '%s\n' 'RandomPlacement' 'UsePPosition "on"' 'NoGrabServer' 'TitleFont "fixed"' 'ResizeFont "fixed"' \
        'MenuFont "fixed"' 'IconFont "fixed"' 'IconManagerFont "fixed"' >"$work/twmrc"
    twm -f "$work/twmrc" >"$work/twm.log" 2>&1 &
    wm_pid=$!
    sleep 0.5
    start_editor config-wm
    frame=""
    for _ in $(seq 50); do
        frame=$(xwininfo -id "$win" -tree | awk '/Parent window id:/ {print $4}')
        root=$(xwininfo -root | awk '/Window id:/ {print $4}')
        [ -n "$frame" ] && [ "$frame" != "$root" ] && break
        sleep 0.1
    done
    if [ "$frame" = "$root" ]; then
        failed "the window manager did not frame the window"
    else
        sleep 0.3
        import -window root "$out/app_real_window_wm.png"
        echo "screenshot: $out/app_real_window_wm.png"
        [ "$(size_of "$win")" = "$bare" ] || failed "framed: the window is $(size_of "$win"), $bare without a frame"
        check_sizes "window manager"
    fi
    stop_editor
    kill "$wm_pid" 2>/dev/null || true
    wait "$wm_pid" 2>/dev/null || true
    wm_pid=""
else
    echo "twm is not installed: no check under a window manager"
fi

if [ -n "$look" ]; then
    mkdir -p "$work/look-config"
    XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/look-config" QT_QPA_PLATFORM=xcb "$look" ||
        failed "the window-look test failed in the X server"
fi
exit $fail
