#!/usr/bin/env python3
"""The whole program as a player uses it, in a real X server.

Starts its own Xvfb and the real murkova on it (the xcb platform, never
offscreen), opens a generated save through the Open dialog by pasting its path,
steps spinners, types into boxes, switches character, presses Auto and Full,
saves with the File menu and quits. Then every byte of the saved file is
compared with what the editing rules require: the edited fields hold their new
values and every other byte is as it was.

It holds on a busy machine: each step waits for the state it needs (a menu
or dialog open, the field's text read back by copying it), never for a fixed
time, and the save's Japanese path is pasted, never typed: xdotool types a
character the keyboard map lacks by remapping a key for a moment, and a busy
program reads the map after it has changed again.

Clicks go to the positions of the window's layout. The client area starts
below the menu bar, whose height depends on the font; the script finds it from
the two black rules the window draws at client y 136 and 189.

With --wine PREFIX the program is the Windows build (murkova.exe in its
ready-to-run folder) under Wine, in that Wine prefix: the same session, the
save given as a Windows path, plus what only Windows has: the settings in the
registry as REG_DWORD and REG_SZ, and the one-copy guard between two Windows
processes.
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import savefile as sf  # noqa: E402
import wine_dialogs  # noqa: E402
import wine_start  # noqa: E402
import xsession as xs  # noqa: E402
from xsession import Failure, wait_for  # noqa: E402

TITLE = "むるかのリンテ パラメータエディタ"
SAVE_NAME = "むるかのS1.QVX"

# Client-area rectangles (x, y, width, height) from the window layout.
RECTS = {
    "UpDown1": (56, 1, 17, 20),  # level
    "UpDown9": (276, 0, 16, 20),  # strength
    "UpDown30": (336, 140, 16, 20),  # minute
    "MaskEdit1": (32, 0, 25, 20),  # level
    "MaskEdit5": (172, 0, 25, 20),  # warrior
    "MaskEdit9": (252, 0, 25, 20),  # strength
    "MaskEdit24": (48, 164, 53, 20),  # money
    "MaskEdit26": (260, 164, 37, 20),  # EXP
    "MaskEdit27": (48, 140, 21, 20),  # month
    "MaskEdit28": (104, 140, 21, 20),  # day
    "MaskEdit30": (316, 140, 21, 20),  # minute
    "ComboBox": (268, 110, 105, 20),
    "Button1": (216, 111, 40, 20),  # Auto
    "Button2": (132, 238, 53, 19),  # Full
}
RULE_Y = (136, 189)  # the two horizontal rules, 363 wide from client x 6
RULE_X, RULE_W = 6, 363


class Session:
    def __init__(self, app, work, wine_prefix=None):
        self.app = app
        self.work = work
        self.wine_prefix = wine_prefix
        self.xvfb = None
        self.proc = None
        self.env = None
        self.win = None
        self.origin = None
        self.shots = 0
        self.clipboard = None

    # -- X server and program
    def start_x(self):
        self.xvfb, display = xs.start_xvfb("1024x768x24", os.path.join(self.work, "xvfb.log"))
        home = os.path.join(self.work, "home")
        runtime = os.path.join(self.work, "runtime")
        for d in (home, runtime, os.path.join(home, ".config")):
            os.makedirs(d, exist_ok=True)
        os.chmod(runtime, 0o700)
        # The test's own display, settings and runtime folder; sanitizer
        # options pass through, so a sanitizer build's report ends the run.
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "XDG_"))}
        env.update(DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        if not self.wine_prefix:
            # The guard and the channel live in the temporary folder: one of
            # the test's own keeps them apart from other tests and from an
            # editor the user runs meanwhile.
            env["TMPDIR"] = os.path.join(self.work, "tmp")
            os.makedirs(env["TMPDIR"], exist_ok=True)
        if self.wine_prefix:
            # No Mono or Gecko prompts; the program finds every DLL in its own
            # folder, so nothing is put on WINEPATH.
            env.update(WINEPREFIX=self.wine_prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env = env
        self.clipboard = xs.Clipboard(env)

    # -- Wine
    def wine(self, *args, check=True):
        r = subprocess.run(["wine", *args], env=self.env, capture_output=True, timeout=120 * xs.time_factor())
        if check and r.returncode != 0:
            raise Failure("wine %s failed: %s" % (" ".join(args), r.stderr.decode(errors="replace").strip()))
        return r.stdout.decode("utf-8", errors="replace")

    def prepare_wine(self):
        """The prefix made (its first start takes a while), the fonts the
        window asks for mapped to the IPA fonts, and no settings from before."""
        subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300 * xs.time_factor(), check=True)
        for windows_font, ipa in (("ＭＳ Ｐ明朝", "IPAPMincho"), ("ＭＳ Ｐゴシック", "IPAPGothic")):
            self.wine("reg", "add", r"HKCU\Software\Wine\Fonts\Replacements", "/v", windows_font, "/t", "REG_SZ",
                      "/d", ipa, "/f")
        self.wine("reg", "delete", r"HKCU\Software\Orvane", "/f", check=False)
        # A copy killed by an earlier failed run may have left its guard file;
        # backups of earlier runs would hide this one's.
        users = os.path.join(self.wine_prefix, "drive_c", "users")
        for folder in glob.glob(os.path.join(users, "*", "AppData", "Roaming", "Orvane", "MURKOVA", "backups")):
            shutil.rmtree(folder)
        for pattern in ("*/AppMutex*.lock", "*/Temp/AppMutex*.lock", "*/AppData/Local/Temp/AppMutex*.lock"):
            for stale in glob.glob(os.path.join(users, pattern)):
                os.remove(stale)

    def registry_values(self):
        """The editor's key as (name -> (type, data)), from reg.exe."""
        out = self.wine("reg", "query", r"HKCU\Software\Orvane\MURKOVA", check=False)
        values = {}
        for line in out.splitlines():
            parts = line.split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2].strip() if len(parts) > 2 else "")
        return values

    def command(self):
        return ["wine", self.app] if self.wine_prefix else [self.app]

    def start_app(self):
        self.proc = subprocess.Popen(self.command(), env=self.env, cwd=self.work,
                                     stdout=open(os.path.join(self.work, "app.log"), "w"), stderr=subprocess.STDOUT)
        self.win = wait_for("the main window titled %r to be mapped" % TITLE,
                            lambda: self.find_window(TITLE, exact=True), timeout=30)
        self.origin = wait_for("the window's rules to be drawn", self.find_client_origin, timeout=15)

    def stop(self):
        if self.clipboard is not None:
            self.clipboard.release()
        xs.stop_process(self.proc)
        xs.stop_process(self.xvfb)

    # -- xdotool
    def xdo(self, *args, check=True):
        r = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True,
                           timeout=20 * xs.time_factor())
        if check and r.returncode != 0:
            raise Failure("xdotool %s failed: %s" % (" ".join(map(str, args)), r.stderr.strip()))
        return r.stdout.strip()

    def find_window(self, name, exact=False):
        pattern = "^%s$" % name if exact else name
        out = self.xdo("search", "--onlyvisible", "--name", pattern, check=False)
        ids = [w for w in out.split() if w]
        return ids[0] if ids else None

    def dialog_shown(self):
        """Focus has left the main window, or (under Wine, whose windows do not
        always report focus without a window manager) another one is visible."""
        if self.xdo("getwindowfocus", check=False) not in ("", self.win):
            return True
        visible = self.xdo("search", "--onlyvisible", "--name", ".", check=False).split()
        return any(w != self.win for w in visible)

    def popups(self):
        """The program's visible windows besides the main one: menus, lists,
        dialogs. (With no window manager every visible window is the
        program's.)"""
        visible = self.xdo("search", "--onlyvisible", "--class", ".", check=False).split()
        return {w for w in visible if w != self.win}

    def window_name(self, win):
        return self.xdo("getwindowname", win, check=False)

    def focus_main(self):
        self.xdo("windowfocus", "--sync", self.win)

    def menu(self, title_key, entry_key, what, done, timeout=10.0):
        """Picks a menu entry by its letters, then waits for `done`. Under
        load a key can reach the window before it has focus; a menu that did
        not open is closed and opened again."""
        for _ in range(3):
            self.focus_main()
            before = self.popups()
            self.key("alt+" + title_key)
            try:
                wait_for("the menu (Alt+%s) to open" % title_key, lambda: self.popups() - before, timeout=5)
            except Failure:
                self.key("Escape", "Escape")
                continue
            self.key(entry_key)
            return wait_for(what, done, timeout)
        raise Failure("the menu (Alt+%s) did not open in three tries" % title_key)

    def exit_by_menu(self):
        """File > Exit; the program must end, with code 0."""
        self.menu("f", "x", "the program to end after File > Exit", lambda: self.proc.poll() is not None)
        if self.proc.returncode != 0:
            raise Failure("the program ended with code %d" % self.proc.returncode)

    def key(self, *keys):
        self.xdo("key", "--clearmodifiers", "--delay", 40, *keys)

    def type(self, text, delay=30):
        """Types ASCII only: a character missing from the keyboard map is
        typed by remapping a key for a moment, which a busy program reads
        too late."""
        if any(ord(c) > 0x7E or ord(c) < 0x20 for c in text):
            raise Failure("not typing %r: paste text that is not ASCII" % text)
        self.xdo("type", "--delay", delay, text)

    def click(self, x, y):
        ox, oy = self.origin
        # One connection carries the move and the click, so they arrive in
        # order after everything sent before.
        self.xdo("mousemove", ox + x, oy + y, "click", 1)

    def click_rect(self, name, part="middle"):
        x, y, w, h = RECTS[name]
        dy = {"middle": h // 2, "up": h // 4, "down": h - h // 4}[part]
        self.click(x + w // 2, y + dy)

    def read_focused(self, what, keys=()):
        """The text of the focused line, copied by the program itself, after
        `keys`. The copy queues behind every key and click sent before, so
        what it copies is the state after them."""
        return self.clipboard.copied(lambda: self.key(*keys, "ctrl+a", "ctrl+c"), what,
                                     again=lambda: self.key("ctrl+a", "ctrl+c"))

    def read_box(self, box):
        self.click_rect(box)
        return self.read_focused("the text of " + box)

    def expect_box(self, box, shows, after):
        got = self.read_box(box)
        if got != shows:
            raise Failure("%s shows %r after %s, expected %r" % (box, got, after, shows))

    def step(self, spinner, direction, times=1, box=None, shows=None):
        for _ in range(times):
            self.click_rect(spinner, "up" if direction > 0 else "down")
        if box is not None:
            self.expect_box(box, shows, "%d step(s) of %s" % (times, spinner))

    def type_into(self, box, digits, shows=None):
        """Types `digits` over a box's text and reads the box back; the rules
        may show another value than the one typed (`shows`). Typed again
        while what arrived differs."""
        shows = digits if shows is None else shows
        got = None
        for _ in range(3):
            self.click_rect(box)
            self.key("ctrl+a")
            self.type(digits)
            got = self.read_focused("the text of " + box)
            if got == shows:
                return
        raise Failure("%s shows %r after typing %r three times, expected %r" % (box, got, digits, shows))

    def enter_in_dialog(self, text):
        """Puts `text` into the focused line of a dialog by paste, checks it
        back, and only then presses Return."""
        got = None
        for _ in range(3):
            # The clipboard changes only once the program has copied, so
            # the paste before the copy has read the test's text.
            self.clipboard.put(text)
            got = self.read_focused("the dialog's file name", keys=("ctrl+a", "ctrl+v"))
            if got == text:
                self.key("Return")
                return
        raise Failure("the dialog's file name reads %r after three pastes of %r" % (got, text))

    # -- screen
    def screenshot(self, label):
        self.shots += 1
        path = os.path.join(self.work, "%02d-%s.png" % (self.shots, label))
        subprocess.run(["import", "-window", "root", path], env=self.env, check=False, timeout=20 * xs.time_factor(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def grab(self):
        r = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                           capture_output=True, timeout=20 * xs.time_factor())
        data = r.stdout
        # P6, width height, maxval, then the pixels.
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        width = int(fields[1])
        return width, data[pos + 1:]

    def find_client_origin(self):
        geometry = self.xdo("getwindowgeometry", "--shell", self.win)
        g = dict(line.split("=", 1) for line in geometry.splitlines() if "=" in line)
        wx, wy, ww, wh = int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])
        width, px = self.grab()

        def dark(x, y):
            i = (y * width + x) * 3
            return px[i] < 80 and px[i + 1] < 80 and px[i + 2] < 80

        # A dark run exactly as wide as a rule: a window not painted yet (all
        # dark, as under Wine, which maps a window before it paints) is no rule.
        rows = []
        for y in range(wy, wy + wh):
            run = 0
            for x in range(wx, wx + ww + 1):
                if x < wx + ww and dark(x, y):
                    run += 1
                    continue
                if run == RULE_W:
                    rows.append((y, x - RULE_W))
                    break
                run = 0
        for y, x in rows:
            if any(y2 - y == RULE_Y[1] - RULE_Y[0] and x2 == x for y2, x2 in rows):
                return x - RULE_X, y - RULE_Y[0]
        return None


def expected_after_session(original):
    """The save as the rules leave it after the steps of run()."""
    f = sf.SaveFile(size=0)
    f.data = bytearray(original.data)
    s, c0, c3 = f.S, 0, 3

    # Character 0: level stepped 10 -> 12; EXP typed 999, held below the cap
    # of level 12 (3 * 12 * 13 / 2 = 234), so 233.
    f.set_param(c0, 0, 12)
    f.set_param(c0, 26, 233)
    # Date: February, day typed 30 and held at 29; minute 59 stepped up wraps to 0.
    f.set_u8(s + sf.MONTH, 2)
    f.set_u8(s + sf.DAY, 29)
    f.set_u8(s + sf.WEEKDAY, 2)  # February 29 is a Tuesday in the game's calendar
    f.set_u8(s + sf.MINUTE, 0)
    # Character 3 after Auto: HP, TP, MP and their maxima 999, skills 9,
    # attributes and elements 255, heart, technique, body 9; then warrior typed
    # 7 and strength stepped down once.
    for slot in range(7):
        if slot:
            f.set_param(c3, slot, 999)
    for slot in range(7, 11):
        f.set_param(c3, slot, 9)
    for slot in range(11, 23):
        f.set_param(c3, slot, 255)
    for slot in range(23, 26):
        f.set_param(c3, slot, 9)
    f.set_param(c3, 7, 7)
    f.set_param(c3, 11, 254)
    # Full: money 65535, the amount beside it 999, every item 99.
    f.set_u16(s + sf.MONEY, 65535)
    f.set_u16(s + sf.UNIT, 999)
    for k in range(7):
        f.set_item(k, 99)
    # The protagonist copy follows character 0; byte entries keep their high byte.
    for j, (slot, byte_only) in enumerate(sf.COPY_ENTRIES):
        value = f.param(c0, slot)
        if byte_only:
            f.set_u8(s + sf.COPY + 2 * j, value)
        else:
            f.set_u16(s + sf.COPY + 2 * j, value)
    # Item check is on by default: every examined mark becomes 0.
    for i in range(30):
        f.set_u8(f.marks_at() + 2 * i, 0)
    return f


def describe(f, at):
    """Names the field an offset belongs to, for a readable failure."""
    s, c, i = f.S, f.C, f.I
    if c + 16 <= at < c + 16 + 44 * 40:
        p, rest = divmod(at - c - 16, 40)
        return "character %d, parameter %d" % (rest // 2, p)
    if s <= at < s + 820:
        return "state section + %d" % (at - s)
    if i <= at < i + 32:
        return "item section + %d" % (at - i)
    return "byte %d" % at


def second_copy_ends_quietly(s):
    """A second start while the first runs ends by itself with code 0 and
    shows no window of its own."""
    second = subprocess.Popen(s.command(), env=s.env, cwd=s.work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        code = second.wait(60)
    except subprocess.TimeoutExpired:
        second.kill()
        raise Failure("a second copy did not end by itself")
    if code != 0:
        raise Failure("a second copy ended with code %d" % code)
    windows = s.xdo("search", "--onlyvisible", "--name", "^%s$" % TITLE, check=False).split()
    if len(windows) != 1 or s.proc.poll() is not None:
        raise Failure("after a second start: %d windows, first copy %s"
                      % (len(windows), "ended" if s.proc.poll() is not None else "running"))


def check_registry(s, folder):
    """Settings as the registry holds them after Exit: genuine DWORDs, the
    folder as a string."""
    values = s.registry_values()
    want = {"FontSize": ("REG_DWORD", "0x1"), "ItemCheck": ("REG_DWORD", "0x1"), "Folder": ("REG_SZ", folder)}
    for name, expected in want.items():
        if values.get(name) != expected:
            raise Failure("registry value %s is %r, expected %r (all: %r)" % (name, values.get(name), expected, values))


def run(session, save_path):
    s = session
    s.start_x()
    if s.wine_prefix:
        s.prepare_wine()
        # What the dialog is given, and what the caption then shows.
        save_path_typed = "Z:" + save_path.replace("/", "\\")
    else:
        save_path_typed = save_path
    s.start_app()
    s.screenshot("started")
    if s.wine_prefix:
        second_copy_ends_quietly(s)

    # Open through the File menu and the real dialog, given the full path.
    if s.wine_prefix:
        wine_dialogs.open_save(s, save_path)
    else:
        s.menu("f", "o", "the Open dialog", s.dialog_shown)
        s.screenshot("open-dialog")
        s.enter_in_dialog(save_path_typed)
        wait_for("the caption to name the opened file", lambda: save_path_typed in s.window_name(s.win), timeout=15)
    s.focus_main()
    s.screenshot("opened")

    # Character 0 (shown after the open).
    s.step("UpDown1", +1, times=2, box="MaskEdit1", shows="12")
    s.type_into("MaskEdit26", "999", shows="233")
    # The date and time.
    s.type_into("MaskEdit27", "2")
    s.type_into("MaskEdit28", "30", shows="29")
    s.type_into("MaskEdit30", "59")
    s.step("UpDown30", +1, box="MaskEdit30", shows="0")
    s.screenshot("character-0-edited")

    # Character 3 through the list, then Auto and a few edits of its values.
    before = s.popups()
    s.click_rect("ComboBox")
    wait_for("the character list to open", lambda: s.popups() - before)
    s.key("Down", "Down", "Down", "Return")
    wait_for("the character list to close", lambda: not (s.popups() - before))
    s.expect_box("MaskEdit1", "13", "choosing character 3")
    s.click_rect("Button1")
    s.type_into("MaskEdit5", "7")
    s.step("UpDown9", -1, box="MaskEdit9", shows="254")
    s.click_rect("Button2")
    s.expect_box("MaskEdit24", "65535", "Full")
    s.screenshot("character-3-edited")

    # Save over the opened file, then quit.
    before = open(save_path, "rb").read()
    s.menu("f", "s", "the save to reach the file", lambda: open(save_path, "rb").read() != before, timeout=15)
    s.screenshot("saved")
    # An edit after the save, taken back by Ctrl+Z in its own box: the box
    # shows the saved value again, and Exit has nothing to ask about.
    s.type_into("MaskEdit9", "5")
    got = s.read_focused("the text of MaskEdit9 after Ctrl+Z", keys=("ctrl+z",))
    if got != "254":
        raise Failure("MaskEdit9 shows %r after Ctrl+Z, expected '254'" % got)
    if s.wine_prefix:
        wine_dialogs.save_as_cg_and_missing_name(s, save_path)
    s.exit_by_menu()
    if s.wine_prefix:
        check_registry(s, save_path_typed[:save_path_typed.rindex("\\") + 1])
        wine_start.missing_platforms_named(s)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--wine", metavar="PREFIX", help="run the Windows build under Wine in this prefix")
    args = ap.parse_args()
    for tool in ("Xvfb", "xdpyinfo", "xdotool", "xclip", "import") + (("wine", "wineboot") if args.wine else ()):
        if shutil.which(tool) is None:
            print("missing tool: " + tool)
            return 1

    started = time.monotonic()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(os.path.join(args.work, "saves"))
    save_path = os.path.join(os.path.abspath(args.work), "saves", SAVE_NAME)
    original = sf.packed_save()
    original.write(save_path)

    session = Session(os.path.abspath(args.app), os.path.abspath(args.work),
                      os.path.abspath(args.wine) if args.wine else None)
    try:
        run(session, save_path)
    except Failure as e:
        session.screenshot("failure")
        print("FAIL: %s (screenshots and app.log in %s)" % (e, args.work))
        return 1
    finally:
        session.stop()

    saved = sf.SaveFile(size=0)
    saved.data = bytearray(open(save_path, "rb").read())
    want = expected_after_session(original)
    if len(saved.data) != len(want.data):
        print("FAIL: the saved file has %d bytes, not %d" % (len(saved.data), len(want.data)))
        return 1
    wrong = [at for at in range(len(want.data)) if saved.data[at] != want.data[at]]
    for at in wrong[:40]:
        print("byte %d (%s): saved %d, expected %d (was %d)"
              % (at, describe(want, at), saved.data[at], want.data[at], original.data[at]))
    if wrong:
        print("FAIL: %d bytes differ from what the rules require" % len(wrong))
        return 1
    if args.wine:
        # The one save was backed up first, under %APPDATA%, Japanese name and all.
        backups = glob.glob(os.path.join(args.wine, "drive_c", "users", "*", "AppData", "Roaming", "Orvane", "MURKOVA",
                                         "backups", SAVE_NAME + ".*.bak"))
        if len(backups) != 1 or open(backups[0], "rb").read() != bytes(original.data):
            print("FAIL: expected one backup of %s holding the bytes before the save, found %r" % (SAVE_NAME, backups))
            return 1
    print("PASS: the saved file holds exactly the edits (%.1f s)" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
