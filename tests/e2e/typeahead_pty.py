#!/usr/bin/python3
"""Type-ahead past a closing dialog, on a pty: the area manager on a copy of the sample node
with an entry that has no Path (so the table's message opens first). Each window with a button
is closed and the next key follows 50 ms later, while the button is still shown pressed: the
message, About, the help window and the delete question must each let that key through to the
screen after it. A key held down (sent twice) does not answer the next window. The table is
not changed, and the entry without a Path is still in it."""

import os
import shutil
import tempfile
import time

from e2e_support import BINARY, Pty, check, copy_sample_node, finish

ENTER = b"\r"
ALT_A = b"\x1ba"
F1 = b"\x1bOP"
DEL = b"\x1b[3~"
LOST = b"=\r\nAREA LOSTAREA\r\nPATH\r\nCOMMENT kept by hand\r\n"


class Stop(Exception):
    pass


def require(ok, what, screen=None):
    if not check(ok, what, screen):
        raise Stop()


class TypeAheadPty(Pty):
    def shows(self, text):
        return text in self.text()

    def close_then(self, closing, following):
        """The closing key, and 50 ms later the next one (well inside the pressed button)."""
        self.send(closing)
        time.sleep(0.05)
        self.send(following)


def main():
    work = tempfile.mkdtemp(prefix="kelmo-typeahead-")
    t = None
    try:
        node = copy_sample_node(work, "node")
        table = os.path.join(node, "Kelmo.Tbl")
        with open(table, "ab") as f:
            f.write(LOST)
        original = open(table, "rb").read()
        env = dict(os.environ)
        env["TERM"] = "xterm"
        t = TypeAheadPty([os.path.abspath(BINARY), "-E"], node, env)

        steps = [
            ("the table's message", "What the table holds that is not used", ENTER, ALT_A),
            ("About", "Kelmo areas manager/EDitor", ENTER, F1),
            ("the help window", "Command keys", ENTER, DEL),
            ("the delete question", "Do you wish to delete area", b"n", ALT_A),
        ]
        for i, (name, text, closing, following) in enumerate(steps):
            require(t.wait_for(lambda: t.shows(text)), name + " never showed", t.text())
            t.close_then(closing, following)
            after = steps[i + 1][1] if i + 1 < len(steps) else "Kelmo areas manager/EDitor"
            require(t.wait_for(lambda: t.shows(after) and not (after != text and t.shows(text))),
                    "the key typed 50 ms after %s closed was lost" % name, t.text())
        # About again: a held Enter closes it once; the repeat does not reach the list (it
        # would open the area's form).
        t.close_then(ENTER, ENTER)
        require(t.wait_for(lambda: not t.shows("Kelmo areas manager/EDitor")), "About stayed")
        t.pump(0.5)
        check(not t.shows("view DIR"), "the held Enter opened the form", t.text())
        check(t.shows("Fileecho areas list"), "not back in the list", t.text())

        t.send(b"\x1b")
        if not t.wait_for(lambda: t.proc.poll() is not None, 10):
            check(False, "the list did not end on Esc", t.text())
        check(open(table, "rb").read() == original, "the table was changed")
        check(LOST.replace(b"=\r\n", b"") in original, "the sample table did not take the entry")
    except Stop:
        pass
    finally:
        if t is not None and t.proc.poll() is None:
            t.proc.kill()
        shutil.rmtree(work, ignore_errors=True)
    finish()


main()
