#!/usr/bin/env python3
"""Start-up of the Windows build under Wine, beside a bare Qt window built the
same way (same compiler, same Qt DLLs, run from the same folder).

Times from exec to the first painted frame and the peak resident memory, as
bench.py does for the Linux build, in an Xvfb of its own and a Wine prefix
whose server is kept running, so that only the programs' own start is timed.

Usage: python3 bench/startup/wine_bench.py [--build build-windows] [--runs 7]
The Windows build must exist (scripts/build-windows.sh); the bare window is
cross-built into <build>/bench-startup against the same Qt.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from bench import compare, start_xvfb  # noqa: E402


def cache_value(build_dir, name):
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"%s:[A-Z]+=(.*)$" % re.escape(name), line.strip())
            if m:
                return m.group(1)
    raise RuntimeError("%s not in %s/CMakeCache.txt" % (name, build_dir))


def build_bare(build_dir, jobs):
    bare_dir = os.path.join(build_dir, "bench-startup")
    prefixes = cache_value(build_dir, "CMAKE_PREFIX_PATH")
    subprocess.run(["cmake", "-S", HERE, "-B", bare_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(ROOT, "cmake", "mingw-w64.cmake"),
                    "-DMINGW_EXTRA_ROOTS=" + prefixes, "-DCMAKE_PREFIX_PATH=" + prefixes, "-DQT_HOST_PATH=/usr",
                    "-DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", bare_dir, "-j", str(jobs)], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(bare_dir, "bare_window.exe")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build-windows"))
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--jobs", type=int, default=2)
    args = ap.parse_args()
    # Wine takes only an absolute prefix.
    args.build = os.path.abspath(args.build)

    folders = glob.glob(os.path.join(args.build, "murkova-*-windows-x86_64"))
    if not folders:
        print("no Windows build in %s: run scripts/build-windows.sh first" % args.build)
        return 1
    bare = build_bare(args.build, args.jobs)

    work = tempfile.mkdtemp(prefix="murkova-wine-startup-")
    # Both programs in one copy of the ready-to-run folder: the same DLLs
    # from the same place.
    folder = os.path.join(work, "app")
    shutil.copytree(folders[0], folder)
    shutil.copy(bare, folder)
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, WINEPREFIX=os.path.join(args.build, "wine"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", MURKOVA_BENCH_FIRST_PAINT="1", LANG="C.UTF-8")
    env.pop("WINEPATH", None)
    server = subprocess.Popen(["wineserver", "-f", "-p"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        # Not captured: the services it starts keep any pipe open while the
        # server runs.
        subprocess.run(["wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300)
        programs = {"bare": ["wine", os.path.join(folder, "bare_window.exe")],
                    "bare+serif": ["wine", os.path.join(folder, "bare_window.exe"), "--both-fonts"],
                    "content": ["wine", os.path.join(folder, "bare_window.exe"), "--content"],
                    "editor": ["wine", os.path.join(folder, "murkova.exe")]}
        print(f"{'program':<22} {'paint ms':>8} {'peak RSS MiB':>13} {'CPU ms':>8}   "
              f"(Wine, Xvfb; median of {args.runs})")
        compare(programs, env, args.runs)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, check=False)
        server.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
