#!/usr/bin/env python3
"""A start of the Windows build that ends before its window, under Wine.

A player who copies murkova.exe without the folders beside it gets, before Qt
starts, a system message box in Japanese that names what is missing, and the
same reason in the start log in %APPDATA%\\Orvane\\MURKOVA; the program then
ends with code 1.

Used by run_window_test.py with --wine, on its session (its X server and Wine
prefix, keys, windows, screenshots).
"""

import glob
import os
import shutil
import subprocess

import xsession as xs

TITLE = "むるかのリンテ パラメータエディタ"
REASON = "platforms\\qwindows.dll が見つかりません"


def start_log(prefix):
    logs = glob.glob(os.path.join(prefix, "drive_c", "users", "*", "AppData", "Roaming", "Orvane", "MURKOVA",
                                  "murkova.log"))
    return open(logs[0], encoding="utf-8").read() if logs else ""


def missing_platforms_named(s):
    """The program's folder copied without platforms\\: the box, its reason in
    the log, and the end."""
    folder = os.path.join(s.work, "copied-without-platforms")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(os.path.dirname(s.app), folder)
    shutil.rmtree(os.path.join(folder, "platforms"))
    logged = len(start_log(s.wine_prefix))
    with open(os.path.join(s.work, "without-platforms.log"), "w") as err:
        p = subprocess.Popen(["wine", os.path.join(folder, "murkova.exe")], env=s.env, stdout=subprocess.DEVNULL,
                             stderr=err)
    try:
        xs.wait_for("the reason for the missing platforms folder in the start log",
                    lambda: REASON in start_log(s.wine_prefix)[logged:], timeout=30)
        box = xs.wait_for("the system message box titled %r" % TITLE, lambda: s.find_window(TITLE, exact=True),
                          timeout=30)
        s.screenshot("without-platforms")
        s.xdo("windowfocus", "--sync", box)
        s.key("Return")
        xs.wait_for("the copy without platforms to end", lambda: p.poll() is not None, timeout=30)
        if p.returncode != 1:
            raise xs.Failure("the copy without platforms ended with code %d, expected 1" % p.returncode)
    finally:
        xs.stop_process(p)
