#!/usr/bin/python3
"""The area manager (-E) on a real terminal (tmux, 80x25) while another program rewrites
Kelmo.Tbl, as the TIC processor does from cron: leaving with a save asks what to do; going
back keeps the operator in the list with the other table untouched; saving anyway writes the
operator's list and keeps the other table as Kelmo.Bak. A table only touched is saved without
a question."""

import os

from e2e_support import BINARY, Terminal, check, copy_sample_node, require_tools, run_cases

require_tools("tmux")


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


def sort_once(t):
    """A change of the operator's own: the sort menu, taken with Enter; answers whether the
    list came back."""
    t.keys("M-s")
    if t.wait_for("Type of sort") is None:
        return False
    t.keys("Enter")
    return t.wait_for("Fileecho areas list [", gone="Type of sort") is not None


def changed_table_case(work):
    node = copy_sample_node(work, "changed")
    table = os.path.join(node, "Kelmo.Tbl")
    t = Terminal(work, "changed")
    try:
        if start(t, node) is None or not sort_once(t):
            return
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
    node = copy_sample_node(work, "touched")
    table = os.path.join(node, "Kelmo.Tbl")
    original = read(table)
    t = Terminal(work, "touched")
    try:
        if start(t, node) is None or not sort_once(t):
            return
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


run_cases(changed_table_case, touched_table_case)
