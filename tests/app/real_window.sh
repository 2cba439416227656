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

for tool in Xvfb xdpyinfo xdotool xwininfo import identify python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done

# Time limits are a base times the one factor the build sets (sanitizers are
# several times slower); CI's machines are busy besides.
factor=${MURKOVA_TEST_TIME_FACTOR:-1}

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

# Keeps the screen as it was when a check failed.
keep_screen() {
    if import -window root "$out/app_real_window_failure.png" 2>/dev/null; then
        echo "screenshot: $out/app_real_window_failure.png"
    fi
}

# wait_until SECONDS WHAT COMMAND...: runs COMMAND every 0.1 s until it
# succeeds; SECONDS is scaled by the time factor. On time out prints what it
# waited for and fails.
wait_until() {
    local seconds=$1 what=$2 deadline
    shift 2
    deadline=$(awk -v s="$seconds" -v f="$factor" -v now="$(date +%s.%N)" 'BEGIN {printf "%.3f", now + s * f}')
    until "$@"; do
        if awk -v d="$deadline" -v now="$(date +%s.%N)" 'BEGIN {exit !(now > d)}'; then
            echo "timed out waiting for $what"
            return 1
        fi
        sleep 0.1
    done
}

# An X server of the test's own, started by the same code as the end-to-end
# tests': it has answered a request before anything runs on it.
here=$(cd "$(dirname "$0")" && pwd)
read -r display xvfb_pid < <(python3 "$here/../e2e/xsession.py" xvfb --log "$work/xvfb.log" --screen 800x600x24 ||
    cat "$work/xvfb.log" >&2)
if [ -z "${xvfb_pid:-}" ]; then
    echo "no X server could be started"
    exit 1
fi
export DISPLAY=":$display"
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
    if ! wait_until 30 "a window titled \"$title\" to be mapped" find_editor; then
        keep_screen
        exit 1
    fi
}

find_editor() {
    win=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1 || true)
    [ -n "$win" ]
}

# The window shows more than one colour: its first frame has reached the
# screen.
painted() {
    [ "$(import -window "$win" ppm:- 2>/dev/null | identify -format '%k' - 2>/dev/null || echo 0)" -gt 1 ]
}

stop_editor() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}

wm_started() { ! xwininfo -root -children | grep -q ' 0 children'; }

framed() {
    local frame root
    frame=$(xwininfo -id "$win" -tree | awk '/Parent window id:/ {print $4}')
    root=$(xwininfo -root | awk '/Window id:/ {print $4}')
    [ -n "$frame" ] && [ "$frame" != "$root" ]
}

size_of() { xwininfo -id "$1" | awk '/^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print w "x" h}'; }

has_size() { [ "$(size_of "$win")" = "$1" ]; }

# Waits until the editor's window has the size $1 (WIDTHxHEIGHT).
expect_size() {
    if ! wait_until 10 "$2: the window at $1" has_size "$1"; then
        failed "$2: expected $1, got $(size_of "$win")"
        keep_screen
    fi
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
wait_until 15 "the window's first frame" painted || failed "the window was not painted"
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
    # twm makes windows of its own once it manages the screen, which had
    # none before.
    wait_until 15 "the window manager to start" wm_started || { cat "$work/twm.log"; exit 1; }
    start_editor config-wm
    if ! wait_until 15 "the window manager to frame the window" framed; then
        failed "the window manager did not frame the window"
        keep_screen
    else
        wait_until 15 "the framed window's first frame" painted || failed "the framed window was not painted"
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
