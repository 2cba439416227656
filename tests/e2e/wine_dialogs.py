#!/usr/bin/env python3
"""The Windows build's own file dialogs, driven under Wine.

murkova.exe uses the system's file dialogs on Windows; under Wine they are
Wine's. Two things differ from Qt's dialog on Linux:
- with no window manager, Wine does not hand X's focus to a new window: the
  test gives the dialog (and any question over it) the focus itself;
- the dialog's name line takes no Ctrl+A: End then Shift+Home selects its
  text, for the paste and for the copy that reads it back.

Used by run_window_test.py with --wine, on its session (menus, keys, the
clipboard the test owns, the program's windows, screenshots). Each step waits
for a state: a window of the program's, the clipboard taken, a file's bytes.
"""

import glob
import os
import shutil
import struct

import xsession as xs

SAVE_NAME = "むるかのS1.QVX"
COPY_NAME = "むるかのS2.QVX"
READ_ONLY_NAME = "むるかのS3.QVX"
MISSING_NAME = "むるかのS5.QVX"
SYSTEM_NAME = "むるかのSZ.QVX"


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def focus_new_window(s, before, what):
    """Waits for a window of the program's that was not there `before`,
    gives it X's focus and returns it."""
    new = xs.wait_for(what, lambda: s.popups() - before, timeout=15)
    win = max(new, key=int)  # the newest, should a menu linger
    s.xdo("windowfocus", "--sync", win)
    return win


def width(s, win):
    shell = s.xdo("getwindowgeometry", "--shell", win, check=False)
    values = dict(line.split("=", 1) for line in shell.splitlines() if "=" in line)
    return int(values.get("WIDTH", "0"))


def open_system_dialog(s, title_key, entry_key, what):
    """Picks a menu entry that opens a file dialog, and focuses the dialog:
    the new window wider than any menu of the program's."""
    before = s.popups()
    dialogs = lambda: {w for w in s.popups() - before if width(s, w) >= 400}
    s.menu(title_key, entry_key, what, dialogs, timeout=15)
    win = max(dialogs(), key=int)
    s.xdo("windowfocus", "--sync", win)
    return win


def dialog_name(s):
    """What the focused dialog's name line holds, copied by the dialog."""
    return s.clipboard.copied(lambda: s.key("End", "shift+Home", "ctrl+c"), "the dialog's file name")


def enter_in_system_dialog(s, text):
    """Pastes `text` over the name line, reads it back, and only then presses
    Return."""
    got = None
    for _ in range(3):
        s.clipboard.put(text)
        got = s.clipboard.copied(lambda: s.key("End", "shift+Home", "ctrl+v", "End", "shift+Home", "ctrl+c"),
                                 "the dialog's file name")
        if got == text:
            s.key("Return")
            return
    raise xs.Failure("the system dialog's file name reads %r after three pastes of %r" % (got, text))


def close_box(s, before, title, what):
    """A message box of the program's titled `title` comes up over the
    window; Return closes it."""
    box = focus_new_window(s, before, what)
    name = s.window_name(box)
    if name != title:
        raise xs.Failure("%s is titled %r, expected %r" % (what, name, title))
    s.screenshot(what.replace(" ", "-"))
    s.key("Return")
    xs.wait_for(what + " to close", lambda: box not in s.popups())


def backups(prefix, name):
    return glob.glob(os.path.join(prefix, "drive_c", "users", "*", "AppData", "Roaming", "Orvane", "MURKOVA",
                                  "backups", name + ".*.bak"))


def cg_flags_set(data):
    """The CG pass's bytes in a system save file: the marker and every flag."""
    state, cg = struct.unpack_from("<I", data, 2160)[0], struct.unpack_from("<I", data, 2240)[0]
    flags = [cg + 1018 + 2 * i for i in range(16)] + [cg + 1058 + 2 * i for i in range(8)]
    flags += [cg + 1078 + 2 * i for i in range(8)] + [cg + 1104 + 2 * i for i in range(5)]
    return data[state + 273] == 1 and data[cg + 1110] == 1 and all(data[at] == 1 for at in flags)


def open_save(s, save_path):
    """File > Open in the system's dialog, the save's path pasted."""
    typed = windows_path(save_path)
    open_system_dialog(s, "f", "o", "the Open dialog")
    s.screenshot("open-dialog")
    enter_in_system_dialog(s, typed)
    xs.wait_for("the caption to name the opened file", lambda: typed in s.window_name(s.win), timeout=15)
    return typed


def save_as_cg_and_missing_name(s, save_path):
    """After a save is open (and saved): Save As over a copy, named without
    its extension, through the overwrite question; Save As refused over a
    read-only file; the CG pass on a system
    save file through the borrowed dialog; then a missing name typed into Open
    reaches the editor's own message."""
    folder = os.path.dirname(save_path)

    # Save As: the dialog proposes the save's name and adds the extension; the
    # system asks before the existing copy is replaced.
    copy = os.path.join(folder, COPY_NAME)
    shutil.copy(save_path, copy)
    open_system_dialog(s, "f", "a", "the Save As dialog")
    proposed = dialog_name(s)
    if proposed != SAVE_NAME:
        raise xs.Failure("the Save As dialog proposes %r, expected %r" % (proposed, SAVE_NAME))
    before = s.popups()
    enter_in_system_dialog(s, windows_path(copy)[:-len(".QVX")])
    focus_new_window(s, before, "the question before the copy is replaced")
    s.screenshot("replace-question")
    s.key("y")
    xs.wait_for("Save As to write the copy",
                lambda: backups(s.wine_prefix, COPY_NAME) and open(copy, "rb").read() == open(save_path, "rb").read(),
                timeout=15)

    # A read-only file is never written. Windows' dialog refuses it itself;
    # Wine's asks whether to replace it, and then the editor refuses it with
    # its own message.
    read_only = os.path.join(folder, READ_ONLY_NAME)
    shutil.copy(save_path, read_only)
    os.chmod(read_only, 0o444)
    kept = open(read_only, "rb").read()
    open_system_dialog(s, "f", "a", "the Save As dialog for a read-only file")
    before = s.popups()
    enter_in_system_dialog(s, windows_path(read_only))
    focus_new_window(s, before, "the question before the read-only file is replaced")
    before = s.popups()
    s.key("y")
    close_box(s, before, "エラー", "the refusal of the read-only file")
    if open(read_only, "rb").read() != kept:
        raise xs.Failure("Save As wrote over the read-only %s" % READ_ONLY_NAME)

    # The CG pass borrows the Open dialog with the system save's name.
    system = os.path.join(folder, SYSTEM_NAME)
    shutil.copy(save_path, system)
    open_system_dialog(s, "m", "n", "the CG pass's dialog")
    proposed = dialog_name(s)
    if proposed != SYSTEM_NAME:
        raise xs.Failure("the CG pass's dialog proposes %r, expected %r" % (proposed, SYSTEM_NAME))
    before = s.popups()
    enter_in_system_dialog(s, windows_path(system))
    close_box(s, before, "むるかのリンテ", "the CG pass's message")
    data = open(system, "rb").read()
    if not cg_flags_set(data):
        raise xs.Failure("the CG pass left flags of %s unset" % SYSTEM_NAME)

    # Open again: the borrowed name went back. A missing name reaches the
    # editor, which says it in its own words and keeps the save it had.
    open_system_dialog(s, "f", "o", "the Open dialog after the CG pass")
    proposed = dialog_name(s)
    if proposed != SAVE_NAME:
        raise xs.Failure("the Open dialog proposes %r after the CG pass, expected %r" % (proposed, SAVE_NAME))
    before = s.popups()
    enter_in_system_dialog(s, windows_path(os.path.join(folder, MISSING_NAME)))
    close_box(s, before, "エラー", "the open error")
    if os.path.exists(os.path.join(folder, MISSING_NAME)):
        raise xs.Failure("the Open dialog created %s" % MISSING_NAME)
