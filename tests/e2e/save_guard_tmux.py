#!/usr/bin/python3
"""The area manager (-E) on a real terminal (tmux, 80x25) while another program rewrites
Kelmo.Tbl, as the TIC processor does from cron: leaving with a save asks what to do; going
back keeps the operator in the list with the other table untouched; saving anyway writes the
operator's list and keeps the other table as Kelmo.Bak. A table only touched is saved without
a question."""

import os
import shutil
import subprocess
import sys
import time

BINARY = sys.argv[1]
SOURCE = sys.argv[2]


def skip_or_fail(reason):
    if os.environ.get("CI") == "true":
        print("FAIL: " + reason)
        sys.exit(1)
    print("SKIP: " + reason)
    sys.exit(0)


if shutil.which("tmux") is None:
    skip_or_fail("tmux is missing")

failures = []


def check(ok, what, screen=None):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)
        if screen is not None:
            print(screen)


class Terminal:
    def __init__(self, work, name):
        self.socket = os.path.join(work, "tmux-" + name)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), capture_output=True,
                              text=True, check=False)

    def start(self, command):
        r = self.tmux("new-session", "-d", "-s", "g", "-x", "80", "-y", "25", command)
        if r.returncode != 0:
            raise RuntimeError("tmux did not start: " + r.stderr)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "g").stdout

    def wait_for(self, text, gone=None):
        screen = ""
        for _ in range(300):
            screen = self.screen()
            if text in screen and (gone is None or gone not in screen):
                return screen
            time.sleep(0.1)
        check(False, "never showed: " + text, screen)
        return None

    def keys(self, *keys):
        # One key at a time: an Esc followed at once by another key reads as Alt.
        for k in keys:
            self.tmux("send-keys", "-t", "g", k)
            time.sleep(0.15)

    def close(self):
        self.tmux("kill-server")


def fresh_node(work, name):
    node = os.path.join(work, name)
    shutil.copytree(os.path.join(SOURCE, "examples", "node"), node)
    return node


def read(path):
    with open(path, "rb") as f:
        return f.read()


TIC_AREA = (b"============================== Kelmo Entry ==================================\r\n"
            b" Path         ./files/newarea\r\n Area         NEWAREA\r\n AKA          2:5020/9999\r\n")


def rewrite_as_the_processor(table):
    """Rewrites the table where it stands, one area more, as a TIC processor does."""
    data = read(table)
    with open(table, "r+b") as f:
        f.write(TIC_AREA + data)
        f.truncate()
    return read(table)


def start(t, node):
    t.start(f"cd '{node}' && '{BINARY}' -E; echo \"EXIT=$?\"; sleep 60")
    return t.wait_for("Fileecho areas list [")


def changed_table_case(work):
    node = fresh_node(work, "changed")
    table = os.path.join(node, "Kelmo.Tbl")
    t = Terminal(work, "changed")
    try:
        if start(t, node) is None:
            return
        # A change of the operator's own: the sort menu.
        t.keys("M-s")
        if t.wait_for("Type of sort") is None:
            return
        t.keys("Enter")
        t.wait_for("Fileecho areas list [", gone="Type of sort")
        theirs = rewrite_as_the_processor(table)

        t.keys("Escape")
        t.wait_for(" Save changes? ")
        t.keys("y")
        s = t.wait_for(" Table changed ")
        if s is None:
            return
        check("Kelmo.Tbl was changed by another program since it was read." in s,
              "the question says what happened", s)
        check("A save anyway" in s and "O other name" in s and "ESC back to list" in s,
              "the status line names the answers", s)
        # Enter on the default button: back to the list, nothing written.
        t.keys("Enter")
        s = t.wait_for("Fileecho areas list [", gone=" Table changed ")
        check(s is not None and read(table) == theirs, "going back writes nothing", s)
        check(not os.path.exists(os.path.join(node, "Kelmo.Bak")), "no backup either")

        # Leaving again asks again; this time the list is saved anyway.
        t.keys("Escape")
        t.wait_for(" Save changes? ")
        t.keys("y")
        t.wait_for(" Table changed ")
        t.keys("a")
        s = t.wait_for("EXIT=")
        if s is None:
            return
        check("EXIT=0" in s and "Done" in s, "the run ends normally", s)
        check(read(os.path.join(node, "Kelmo.Bak")) == theirs,
              "Kelmo.Bak holds the other program's table")
        check(b"NEWAREA" not in read(table) and read(table) != theirs,
              "Kelmo.Tbl holds the operator's list")
    finally:
        t.close()


def touched_table_case(work):
    node = fresh_node(work, "touched")
    table = os.path.join(node, "Kelmo.Tbl")
    original = read(table)
    t = Terminal(work, "touched")
    try:
        if start(t, node) is None:
            return
        t.keys("M-s")
        if t.wait_for("Type of sort") is None:
            return
        t.keys("Enter")
        t.wait_for("Fileecho areas list [", gone="Type of sort")
        os.utime(table, (1000000000, 1000000000))
        t.keys("Escape")
        t.wait_for(" Save changes? ")
        t.keys("y")
        s = t.wait_for("EXIT=")
        if s is None:
            return
        check("EXIT=0" in s and "Table changed" not in s, "saved without a question", s)
        check(read(os.path.join(node, "Kelmo.Bak")) == original, "the backup is the table read")
    finally:
        t.close()


def main():
    work = os.path.realpath(os.environ.get("TMPDIR", "/tmp"))
    work = os.path.join(work, "kelmo-guard-e2e-%d" % os.getpid())
    os.makedirs(work)
    try:
        changed_table_case(work)
        touched_table_case(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("ok")


main()
