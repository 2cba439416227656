#!/usr/bin/env python3
"""A save named on the command line, with the real program in a real X server.

A good save (Japanese names, among an unknown option and a second name, which
are ignored) opens at the start: the caption names it. A broken one brings up
the editor's own error box over the window; once it is answered the window is
as it was and still works: the Open dialog, in Japanese on a Japanese desktop,
opens a good save.
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import savefile as sf  # noqa: E402
from run_window_test import TITLE, Session  # noqa: E402
from xsession import Failure, wait_for  # noqa: E402

ERROR_CAPTION = "エラー"
OPEN_DIALOG_TITLE = "開く"  # Qt's own title, in its Japanese translation


def start_with(s, *args):
    # A Japanese desktop, for the program only: Qt's own dialogs speak
    # Japanese too. (The tools keep the test's locale, which this machine has.)
    env = {k: v for k, v in s.env.items() if k != "LC_ALL"}
    env["LANG"] = "ja_JP.UTF-8"
    s.proc = subprocess.Popen([s.app, *args], env=env, cwd=s.work,
                              stdout=open(os.path.join(s.work, "app.log"), "a"), stderr=subprocess.STDOUT)
    s.win = wait_for("the main window titled %r to be mapped" % TITLE,
                     lambda: titled(s, lambda name: name.startswith(TITLE)), timeout=30)


def titled(s, matches):
    """A visible window of the program whose title matches. By its process
    and _NET_WM_NAME: without the Japanese locale installed on the machine,
    the program's legacy WM_NAME (what a search by name reads) is mangled."""
    ids = s.xdo("search", "--onlyvisible", "--pid", s.proc.pid, check=False).split()
    return next((w for w in ids if matches(s.window_name(w))), None)


def caption_is(s, want):
    return lambda: s.window_name(s.win) == want


def run(s, good, broken):
    s.start_x()

    start_with(s, "--unknown-option", good, broken)
    wait_for("the caption to name the save", caption_is(s, TITLE + " " + good), timeout=30)
    s.screenshot("opened-from-command-line")
    s.exit_by_menu()

    start_with(s, broken)
    box = wait_for("the error box titled %r" % ERROR_CAPTION, lambda: titled(s, lambda name: name == ERROR_CAPTION),
                   timeout=30)
    s.screenshot("error-over-window")
    if s.window_name(s.win) != TITLE:
        raise Failure("the caption changed under the error: %r" % s.window_name(s.win))
    s.xdo("windowfocus", "--sync", box)
    s.key("Return")
    wait_for("the error box to close", lambda: not titled(s, lambda name: name == ERROR_CAPTION))
    if s.window_name(s.win) != TITLE:
        raise Failure("a refused save changed the caption: %r" % s.window_name(s.win))

    # The window goes on: Open through the menu and the dialog.
    s.menu("f", "o", "the Open dialog, titled %r" % OPEN_DIALOG_TITLE,
           lambda: titled(s, lambda name: name == OPEN_DIALOG_TITLE))
    s.screenshot("open-dialog")
    # The dialog stands in the refused save's folder with its name picked;
    # the good one's name replaces it, by paste like any text that is not
    # ASCII.
    s.enter_in_dialog(os.path.basename(good))
    wait_for("the caption to name the save", caption_is(s, TITLE + " " + good), timeout=15)
    s.screenshot("opened-after-error")
    s.exit_by_menu()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    for tool in ("Xvfb", "xdpyinfo", "xdotool", "xclip", "import"):
        if shutil.which(tool) is None:
            print("missing tool: " + tool)
            return 1

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    saves = os.path.join(work, "セーブ")
    os.makedirs(saves)
    good = os.path.join(saves, "むるかのS1.QVX")
    broken = os.path.join(saves, "むるかのS2.QVX")
    save = sf.packed_save()
    save.write(good)
    with open(broken, "wb") as f:
        f.write(bytes(save.data[:2000]))  # ends inside the header

    session = Session(os.path.abspath(args.app), work)
    try:
        run(session, good, broken)
    except Failure as e:
        session.screenshot("failure")
        print("FAIL: %s (screenshots and app.log in %s)" % (e, work))
        return 1
    finally:
        session.stop()
    print("PASS: a save named on the command line opens; a broken one shows the error and the window goes on")
    return 0


if __name__ == "__main__":
    sys.exit(main())
