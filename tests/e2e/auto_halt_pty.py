#!/usr/bin/python3
"""The idle auto-halt of the real program on a pty, its clock sped up ten times by faketime:
AUTOHALT 1 in KELMO-ED.CTL, the area manager on a copy of the sample node, the table sorted
(a change nobody saved), then no key. The warning (three bells) comes no sooner than 30
seconds after the last key; a key during it starts the countdown again; after the second
warning the last bell and exit code 0, with the terminal cooked again and off the alternate
screen, and Kelmo.Tbl as it was. The seconds left show on the status line from the warning
on, and the list's own labels come back with the key; the sorted table is kept in Kelmo.Rcv,
and the terminal, restored, says so."""

import os
import re
import shutil
import tempfile
import termios
import time

from e2e_support import BINARY, Pty, check, copy_sample_node, finish, require_tools

SPEED = 10  # seconds of the program's clock per real second

require_tools("faketime")


class Stop(Exception):
    pass


def require(ok, what):
    """A step the rest depends on."""
    if not check(ok, what):
        raise Stop()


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
        check(t.wait_for(lambda: "Idle: the program ends in" in t.screen.display[24], 5),
              "no countdown on the status line", t.screen.display[24])
        shown = re.search(r"ends in (\d+) s", t.screen.display[24])
        check(shown is not None and 20 <= int(shown.group(1)) <= 30,
              "the seconds left: " + t.screen.display[24])

        t.send(b"\x1b[B")  # Down, during the warning
        key = time.monotonic()
        check(t.wait_for(lambda: "Idle:" not in t.screen.display[24], 5),
              "the countdown stayed after the key", t.screen.display[24])
        check("F1 help" in t.screen.display[24],
              "the list's labels are not back: " + t.screen.display[24])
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
        told = tail.find(b"Unsaved changes written to Kelmo.Rcv")
        check(told > tail.find(b"\x1b[?1049l") >= 0,
              "not told on the restored terminal where the changes went: %r" % tail[-300:])
        check(b"\x1b[?25h" in tail, "the cursor was not shown again")
        modes = termios.tcgetattr(t.slave)
        lflag = modes[3]
        check(lflag & termios.ICANON and lflag & termios.ECHO and lflag & termios.ISIG,
              "the terminal was left raw")
        check(open(table, "rb").read() == original, "the sorted table was saved")
        rescued = os.path.join(node, "Kelmo.Rcv")
        check(os.path.exists(rescued) and open(rescued, "rb").read() != original
              and sorted(open(rescued, "rb").read().split(b"\r\n"))
              == sorted(original.split(b"\r\n")),
              "Kelmo.Rcv does not hold the sorted table")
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
