#!/usr/bin/python3
"""The area list of a 300-area table on a pty read by pyte, as xterm (scroll regions and
repeated characters) and as screen (scroll regions alone): after the rows scrolled by lines,
pages and held keys, the screen equals, cell for cell and colour for colour, the full redraw
that a resize to the same size brings. The table stays as it was."""

import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import termios
import time

from e2e_support import BINARY, check, copy_sample_node, pyte_terminal, run_cases

ENTRY = """
============================== Kelmo Entry ==================================

 Path         ./files/gen{n:03d}
 Exclude      
 Area         {tag}
 AKA          2:5020/9911
 Uplinks      2:5020/100
 Downlinks    2:5020/1042 5020/{down}
 Group        {group}
 Comment      {comment}
 Template     
 Semaphore    
 Exec         
 Notify       
 Flags        
"""


def big_node(work, name):
    node = copy_sample_node(work, name)
    table = os.path.join(node, "Kelmo.Tbl")
    with open(table, "a", newline="\r\n") as f:
        for n in range(300):
            # Names and descriptions of differing lengths, so no two rows look alike.
            tag = "GEN.%s.%03d" % ("X" * (n * 7 % 11), (n * 37) % 1000)
            comment = "Generated area %d %s" % (n, "for the net " * (n % 4))
            f.write(ENTRY.format(n=n, tag=tag, down=700 + n, group=chr(65 + n % 26),
                                 comment=comment.strip()))
    return node


class Pty:
    def __init__(self, node, term):
        self.master, self.slave = os.openpty()
        self.size(25)
        env = dict(os.environ, TERM=term)
        # Run from inside tmux or screen the program would (rightly) not repeat characters.
        env.pop("TMUX", None)
        env.pop("STY", None)
        self.proc = subprocess.Popen([os.path.abspath(BINARY), "-E"], cwd=node, env=env,
                                     stdin=self.slave, stdout=self.slave, stderr=self.slave,
                                     start_new_session=True)
        self.screen, self.stream = pyte_terminal(80, 25)

    def size(self, rows):
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))

    def pump(self, quiet=0.4, limit=10):
        """Feeds output to pyte until none came for `quiet` seconds."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            r, _, _ = select.select([self.master], [], [], quiet)
            if not r:
                return
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            self.stream.feed(re.sub(rb"\x1b\[\?[0-9;]*[rs]", b"", data))

    def send(self, data, pause=0.0):
        os.write(self.master, data)
        if pause:
            time.sleep(pause)

    def cells(self):
        return [[(self.screen.buffer[y][x].data, self.screen.buffer[y][x].fg,
                  self.screen.buffer[y][x].bg) for x in range(80)] for y in range(25)]

    def text(self):
        return "\n".join(self.screen.display)

    def redrawn(self):
        """The screen after a resize to the same size, which repaints everything."""
        self.size(25)
        os.killpg(self.proc.pid, signal.SIGWINCH)
        self.pump()
        return self.cells()


DOWN, UP, PGDN, PGUP, END = b"\x1b[B", b"\x1b[A", b"\x1b[6~", b"\x1b[5~", b"\x1b[F"

STEPS = [
    ("Down past the bottom", [DOWN] * 30, 0.0),
    ("Up past the top", [UP] * 40, 0.0),
    ("held Down", [DOWN] * 60, 0.01),
    ("pages", [PGDN, PGDN, PGUP, DOWN, DOWN], 0.05),
    ("the end and back", [END] + [UP] * 27, 0.0),
]


def case(term):
    def run(work):
        node = big_node(work, "node-" + term)
        original = open(os.path.join(node, "Kelmo.Tbl"), "rb").read()
        t = Pty(node, term)
        try:
            t.pump(1.0)
            if not check("Fileecho areas list" in t.text(), term + ": no area list", t.text()):
                return
            for what, keys, pause in STEPS:
                for k in keys:
                    t.send(k, pause)
                t.pump()
                scrolled = t.cells()
                full = t.redrawn()
                bad = [(y, x) for y in range(25) for x in range(80) if scrolled[y][x] != full[y][x]]
                check(not bad, "%s, %s: %d cells differ from the full redraw, first at %s"
                      % (term, what, len(bad), bad[:1]), t.text())
            t.send(b"\x1b")
            t.pump(0.5)
            try:
                t.proc.wait(10)
            except subprocess.TimeoutExpired:
                check(False, term + ": the program did not end on Esc", t.text())
            check(open(os.path.join(node, "Kelmo.Tbl"), "rb").read() == original,
                  term + ": Kelmo.Tbl changed")
        finally:
            if t.proc.poll() is None:
                os.killpg(t.proc.pid, signal.SIGKILL)
                t.proc.wait()
            os.close(t.master)
            os.close(t.slave)
    return run


run_cases(case("xterm"), case("screen"))
