#!/usr/bin/python3
"""The idle auto-halt of the real program on a pty, its clock sped up ten times by faketime:
AUTOHALT 1 in KELMO-ED.CTL, the area manager on a copy of the sample node, the table sorted
(a change nobody saved), then no key. The warning (three bells) comes no sooner than 30
seconds after the last key; a key during it starts the countdown again; after the second
warning the last bell and exit code 0, with the terminal cooked again and off the alternate
screen, and Kelmo.Tbl as it was."""

import fcntl
import os
import re
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import time

from e2e_support import BINARY, check, copy_sample_node, finish, pyte_terminal, require_tools

SPEED = 10  # seconds of the program's clock per real second

require_tools("faketime")


class Stop(Exception):
    pass


def require(ok, what):
    """A step the rest depends on."""
    if not check(ok, what):
        raise Stop()


class Pty:
    def __init__(self, command, cwd, env):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=self.slave,
                                     stdout=self.slave, stderr=self.slave,
                                     start_new_session=True)
        self.screen, self.stream = pyte_terminal(80, 25)
        self.out = b""
        self.bells = []  # real time of each bell

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            r, _, _ = select.select([self.master], [], [], max(left, 0))
            if r:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    data = b""
                now = time.monotonic()
                self.out += data
                self.bells += [now] * data.count(b"\a")
                # pyte knows no saving and restoring of private modes (CSI ? n s / r).
                self.stream.feed(re.sub(rb"\x1b\[\?[0-9;]*[rs]", b"", data))
            if left <= 0 or (not r and self.proc.poll() is not None):
                return

    def wait_for(self, what, seconds=30):
        """Pumps output until what() holds; False on time-out or when the program ended."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if what():
                return True
            if self.proc.poll() is not None:
                self.pump(0.2)
                return what()
            self.pump(0.05)
        return what()

    def text(self):
        return "\n".join(self.screen.display)

    def send(self, data):
        os.write(self.master, data)


def main():
    work = tempfile.mkdtemp(prefix="kelmo-halt-")
    t = None
    try:
        node = copy_sample_node(work, "node")
        with open(os.path.join(node, "KELMO-ED.CTL"), "w") as f:
            f.write("AUTOHALT 1\r\nSOUND YES\r\n")
        table = os.path.join(node, "Kelmo.Tbl")
        original = open(table, "rb").read()

        env = dict(os.environ)
        env["TERM"] = "xterm"
        # The sanitizer runtime must come first among the libraries; faketime's is preloaded.
        env["ASAN_OPTIONS"] = ":".join(
            filter(None, [env.get("ASAN_OPTIONS", ""), "verify_asan_link_order=0"]))
        t = Pty(["faketime", "-f", "+0 x%d" % SPEED, os.path.abspath(BINARY), "-E"], node, env)
        if not t.wait_for(lambda: "Fileecho areas list" in t.text()):
            print(t.out[-2000:])
            require(False, "the area list never showed")
        check("NODELIST" in t.screen.display[1], "the sample table does not start with NODELIST")

        t.send(b"\x1bs")  # Alt-S: the sort menu
        require(t.wait_for(lambda: "Type of sort" in t.text()), "no sort menu")
        t.send(b"\r")  # sort by name: the table is changed
        sorted_key = time.monotonic()
        require(t.wait_for(lambda: "Type of sort" not in t.text()
                         and "NODELIST" not in t.screen.display[1]), "the list was not sorted")

        require(t.wait_for(lambda: len(t.bells) >= 3, 30), "no warning")
        check(t.proc.poll() is None, "ended without waiting for the warning's time")
        first = t.bells[0] - sorted_key if t.bells else 0
        check(first >= 25.0 / SPEED, "warned %.1f s (program time) after the key" % (first * SPEED))
        t.pump(0.5)
        check(len(t.bells) == 3, "%d bells in the warning" % len(t.bells))

        t.send(b"\x1b[B")  # Down, during the warning
        key = time.monotonic()
        require(t.wait_for(lambda: len(t.bells) >= 6, 30), "no second warning")
        second = t.bells[3] - key if len(t.bells) > 3 else 0
        check(second >= 25.0 / SPEED, "the key did not start the countdown again (%.1f s)"
              % (second * SPEED))
        require(t.wait_for(lambda: t.proc.poll() is not None, 30), "the program did not end")
        t.pump(0.3)
        code = t.proc.wait(10)
        check(code == 0, "exit code %s" % code)
        check(len(t.bells) == 7, "%d bells in all, not 3 + 3 + 1" % len(t.bells))
        ended = t.bells[-1] - key if t.bells else 0
        check(ended >= 55.0 / SPEED, "ended %.1f s (program time) after the key" % (ended * SPEED))

        tail = t.out[t.out.rfind(b"\a"):]
        check(b"\x1b[?1049l" in tail, "the alternate screen was not left")
        check(b"\x1b[?25h" in tail, "the cursor was not shown again")
        modes = termios.tcgetattr(t.slave)
        lflag = modes[3]
        check(lflag & termios.ICANON and lflag & termios.ECHO and lflag & termios.ISIG,
              "the terminal was left raw")
        check(open(table, "rb").read() == original, "the sorted table was saved")
        for leftover in ("Kelmo.Bak", "Kelmo.$$$"):
            check(not os.path.exists(os.path.join(node, leftover)), leftover + " written")
    except Stop:
        pass
    finally:
        if t is not None and t.proc.poll() is None:
            t.proc.kill()
        shutil.rmtree(work, ignore_errors=True)
    finish()

main()
