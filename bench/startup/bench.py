#!/usr/bin/env python3
"""Start-up of the editor against a bare Qt window, side by side in one run.

For each program and platform, it starts the program N times, alternating the
programs so that the machine's state is shared fairly, and records the time
from exec to the first painted frame (the program prints the wall clock once
its first frame is out) and the peak resident memory (from wait4). The
program quits one turn of its event loop later, after the work it put off
until that frame (the editor's full icon): the memory counts that work, the
time does not. It prints the medians and the ratios to the bare window, and
to the content floor: the editor's menu bar, status bar and captions painted
with no control (see bare_window.cpp). The floor against the bare window is
what showing the editor's content costs, whatever its controls are made of.

Usage: python3 bench/startup/bench.py [--build build] [--runs 21]
Each start gets folders of its own (temporary, runtime, settings, data). The
machine's load is printed before and after: on a shared machine the figures
move with it.
The editor is built in the given build folder (target murkova); the bare
window in <build>/bench-startup. Under no DISPLAY it starts its own Xvfb.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The editor's first paint and peak memory against the bare window with the
# same fonts.
GOAL_TIME = 1.10
GOAL_MEMORY = 1.10
ROOT = os.path.dirname(os.path.dirname(HERE))


def build(build_dir, jobs):
    subprocess.run(["cmake", "--build", build_dir, "-j", str(jobs), "--target", "murkova"], check=True,
                   stdout=subprocess.DEVNULL)
    bare_dir = os.path.join(build_dir, "bench-startup")
    subprocess.run(["cmake", "-S", HERE, "-B", bare_dir], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", bare_dir, "-j", str(jobs)], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "src", "app", "murkova"), os.path.join(bare_dir, "bare_window")


def fresh_home(env):
    """A folder of its own for one run: its temporary folder (where the
    editor's one-copy guard lives: a copy still running, or one the user has
    open, would make the timed start hand over and print nothing), its
    runtime, settings and data folders (nothing left by an earlier run, such
    as settings or a start log, is read)."""
    home = tempfile.mkdtemp(prefix="murkova-startup-")
    folders = {"TMPDIR": "tmp", "XDG_RUNTIME_DIR": "run", "XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "data"}
    for name in folders.values():
        os.makedirs(os.path.join(home, name), mode=0o700)
    return home, dict(env, **{k: os.path.join(home, v) for k, v in folders.items()})


def run_once(cmd, env):
    """Milliseconds from exec to the first painted frame, peak RSS in MiB, and
    the CPU milliseconds of the whole run (steadier than the wall clock on a
    busy machine)."""
    home, env = fresh_home(env)
    try:
        t0 = time.time_ns()
        proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = proc.stdout.readline()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if not line.startswith("first-paint-ns "):
        raise RuntimeError(f"{cmd[0]} printed no first-paint time (exit {proc.returncode})")
    painted = int(line.split()[1])
    return (painted - t0) / 1e6, usage.ru_maxrss / 1024.0, (usage.ru_utime + usage.ru_stime) * 1e3


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        display = f.readline().strip()
    return xvfb, ":" + display


def compare(programs, env, runs, prefix=""):
    """Runs each program `runs` times, interleaved, and prints the medians of
    first paint, peak memory and CPU, then the ratios to the floors.
    `programs` names "editor", "bare", "bare+serif" and "content"."""
    samples = {k: [] for k in programs}
    for cmd in programs.values():
        run_once(cmd, env)  # warm the caches for all alike
    for _ in range(runs):
        for k, cmd in programs.items():
            samples[k].append(run_once(cmd, env))
    med = {k: tuple(statistics.median(s[i] for s in v) for i in range(3)) for k, v in samples.items()}
    for k in programs:
        print(f"{prefix}{k:<22} {med[k][0]:>8.1f} {med[k][1]:>13.1f} {med[k][2]:>8.1f}")
    for name, base_name in (("editor", "bare"), ("editor", "bare+serif"), ("content", "bare+serif"),
                            ("editor", "content")):
        r = [med[name][i] / med[base_name][i] for i in range(3)]
        verdict = "within the goal" if r[0] <= GOAL_TIME and r[1] <= GOAL_MEMORY else "over the goal"
        label = f"{name}/{base_name}"
        print(f"{prefix}{label:<22} {r[0]:>7.2f}x {r[1]:>12.2f}x {r[2]:>7.2f}x   {verdict}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=21)
    ap.add_argument("--jobs", type=int, default=2)
    args = ap.parse_args()

    editor, bare = build(args.build, args.jobs)
    base = dict(os.environ, MURKOVA_BENCH_FIRST_PAINT="1")

    xvfb = None
    platforms = [("offscreen", dict(base, QT_QPA_PLATFORM="offscreen"))]
    display = os.environ.get("DISPLAY")
    if not display and shutil.which("Xvfb"):
        xvfb, display = start_xvfb()
    if display:
        platforms.insert(0, ("xcb", dict(base, QT_QPA_PLATFORM="xcb", DISPLAY=display)))

    try:
        programs = {"bare": [bare], "bare+serif": [bare, "--both-fonts"], "content": [bare, "--content"],
                    "editor": [editor]}
        print(f"{'platform':<10} {'program':<22} {'paint ms':>8} {'peak RSS MiB':>13} {'CPU ms':>8}   "
              f"(median of {args.runs}; goal: editor within {GOAL_TIME:.2f}x time, {GOAL_MEMORY:.2f}x memory "
              f"of the bare window)")
        print("load average before: %.2f %.2f %.2f" % os.getloadavg())
        for name, env in platforms:
            compare(programs, env, args.runs, f"{name:<10} ")
        print("load average after:  %.2f %.2f %.2f" % os.getloadavg())
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
