#!/usr/bin/env python3
"""What every test that drives a real window shares: an X server of its own
that answers before the program starts, waits for a state with room to
spare, and text that reaches the program through a clipboard the test owns.

The machines that run these tests are busy (a load of 4 to 6 on 2 cores, other
X servers starting and stopping), and sanitizer builds and Wine are several
times slower than a normal build. Every time limit is therefore a base
multiplied by one factor, MURKOVA_TEST_TIME_FACTOR, set once by the build
(sanitizers) or the test command (Wine).

Run as a script, it starts an X server for a shell test and prints its
display number and process id:
    xsession.py xvfb --log FILE [--screen 800x600x24]
"""

import argparse
import os
import subprocess
import sys
import time


class Failure(Exception):
    pass


def time_factor():
    try:
        return max(1.0, float(os.environ.get("MURKOVA_TEST_TIME_FACTOR", "1")))
    except ValueError:
        return 1.0


def wait_for(what, probe, timeout=10.0, step=0.05):
    """Polls `probe` until it returns something true, for `timeout` seconds
    times the time factor; a failure names the state it waited for."""
    limit = timeout * time_factor()
    deadline = time.monotonic() + limit
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %.0f s waiting for %s" % (limit, what))
        time.sleep(step)


def answers(display, timeout=10.0):
    """The X server on `display` accepts a connection and answers a request."""
    try:
        r = subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=timeout * time_factor())
    except subprocess.TimeoutExpired:
        return False
    return r.returncode == 0


def stop_process(p, grace=5.0):
    if p is not None and p.poll() is None:
        p.terminate()
        try:
            p.wait(grace * time_factor())
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def _start_xvfb_once(screen, log):
    # Xvfb picks a free display itself and writes its number to the pipe once
    # it listens. A new session: the test's own signals stay the test's.
    read_fd, write_fd = os.pipe()
    with open(log, "a") as err:
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
            start_new_session=True)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        stop_process(xvfb)
        return None, None
    display = ":" + number
    # A display number is not yet a server that answers: another server
    # stopping on the machine can take the socket away from under a new one.
    if xvfb.poll() is None and answers(display):
        return xvfb, display
    stop_process(xvfb)
    return None, display


def start_xvfb(screen, log):
    """An X server of the test's own that has answered a request; a second
    server is tried once if the first does not answer. Returns the process
    and its display (":N")."""
    tried = []
    for _ in range(2):
        xvfb, display = _start_xvfb_once(screen, log)
        if xvfb is not None:
            return xvfb, display
        tried.append(display or "no display")
    raise Failure("no X server answered (tried %s; see %s)" % (", ".join(tried), log))


class Clipboard:
    """The X clipboard of one display, filled and read by the test.

    Text a keyboard map cannot be trusted with (anything not ASCII) reaches
    the program by paste; what a field holds is read back by copying it. The
    test's owner of the clipboard (an xclip in the foreground) ends when the
    program takes the clipboard over: that is how the test knows the program
    has got as far as the copy, and so through every key sent before it."""

    def __init__(self, env):
        self.env = env
        self.owner = None

    def put(self, text):
        self.release()
        self.owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"], env=self.env,
                                      stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.owner.stdin.write(text.encode("utf-8"))
        self.owner.stdin.close()
        wait_for("the clipboard to hold %r" % text, lambda: self.get() == text)

    def release(self):
        stop_process(self.owner)
        self.owner = None

    def get(self):
        try:
            r = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.env, capture_output=True,
                               timeout=5 * time_factor())
        except subprocess.TimeoutExpired:
            return None
        return r.stdout.decode("utf-8", errors="replace") if r.returncode == 0 else None

    def copied(self, copy, what, again=None, tries=3):
        """Runs `copy` (keys that make the program copy, after any keys that
        paste what the test put) and returns what the program copied. A copy
        key can be lost on a loaded machine (seen under Wine): where the copy
        does not come, `again` (keys that only copy; `copy` itself when
        not given) is sent once more, up to `tries` times in all."""
        for attempt in range(tries):
            # A new owner with a text of its own each try: under Wine a copy
            # sent while Wine is still taking in the last owner's text can
            # be lost to that, and the same owner is then never let go of;
            # a fresh one starts the hand-over anew (seen 1 run in 5).
            if attempt > 0 or self.owner is None or self.owner.poll() is not None:
                self.put("murkova-test-%d-%d" % (os.getpid(), attempt))
            owner = self.owner
            (copy if attempt == 0 else (again or copy))()
            try:
                wait_for("the program to copy %s to the clipboard (%d tries)" % (what, tries),
                         lambda: owner.poll() is not None, timeout=30.0 / tries)
                break
            except Failure:
                if attempt == tries - 1:
                    raise
        self.owner = None
        return self.get()


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="command", required=True)
    xvfb = sub.add_parser("xvfb", help="start an X server that answers; print its display number and process id")
    xvfb.add_argument("--log", required=True)
    xvfb.add_argument("--screen", default="1024x768x24")
    args = ap.parse_args()
    try:
        proc, display = start_xvfb(args.screen, args.log)
    except Failure as e:
        print(e, file=sys.stderr)
        return 1
    print(display[1:], proc.pid)
    return 0


if __name__ == "__main__":
    sys.exit(main())
