#!/usr/bin/python3
"""The area manager (-E) on a real terminal (tmux) 132 columns wide, over a copy of the sample
node: the list and its status line span the width, the property editor's field shows more of a
long value, a resize to 80 columns lays the editor out again at once, and wide again and back
the list is as it was. Nothing is saved: the table stays byte for byte."""

import os
import time

from e2e_support import BINARY, Terminal, check, copy_sample_node, require_tools, run_cases

require_tools("tmux")


def list_at(width, height=30):
    """The list laid out `width` columns wide: the title on row 1, the scroll bar in the last
    column of the first item row, the list's status line on the last row."""
    def test(rows):
        if len(rows) < height:
            return False
        return ("Fileecho areas list [31]" in rows[0] and len(rows[1].rstrip()) == width
                and "Del delete area" in rows[height - 1])
    return test


def editor_at(width):
    """The property editor as wide as the terminal: its frame's corner in the column before
    the last."""
    return lambda rows: len(rows) > 2 and "NODELIST" in rows[0] and len(rows[0].rstrip()) == width - 1


def longest_run(row, ch):
    best = run = 0
    for c in row:
        run = run + 1 if c == ch else 0
        best = max(best, run)
    return best


def run_wide_case(work):
    node = copy_sample_node(work, "wide")
    table = os.path.join(node, "Kelmo.Tbl")
    with open(table, "rb") as f:
        before = f.read()
    t = Terminal(work, "wide")
    t.start(f"cd '{node}' && '{BINARY}' -E; echo \"EXIT=$?\"; sleep 60", rows=30)
    try:
        t.resize(132, 30)
        rows = t.wait_until(list_at(132), "the list across 132 columns")
        if rows is None:
            return
        wide_list = rows[:30]
        check("NODELIST" in rows[1] and "Weekly FidoNet nodelist" in rows[1],
              "the first area and its comment", "\n".join(rows))

        # The editor: End in the Path, then 100 letters; far more of them show than 64.
        t.keys("Enter")
        if t.wait_until(editor_at(132), "the editor across 132 columns") is None:
            return
        t.keys("End")
        t.type("x" * 100)
        rows = t.wait_until(lambda r: editor_at(132)(r) and longest_run(r[2], "x") == 100,
                            "all 100 letters in the wide Path field")
        if rows is None:
            return
        t.resize(80, 30)
        rows = t.wait_until(lambda r: editor_at(80)(r) and 0 < longest_run(r[2], "x") < 64,
                            "the editor laid out for 80 columns at once")
        check(rows is not None and "Comment" in rows[16], "the labels stay", rows and "\n".join(rows))
        t.keys("Escape")
        t.wait_for("Save changes?")
        t.keys("n")
        rows = t.wait_until(list_at(80), "the list at 80 columns after the editor")
        if rows is None:
            return
        t.resize(132, 30)
        rows = t.wait_until(list_at(132), "the list wide again")
        check(rows is not None and rows[:30] == wide_list, "the wide list as it was",
              rows and "\n".join(rows))
        t.resize(80, 30)
        t.wait_until(list_at(80), "the list at 80 columns again")
        t.keys("Escape")
        rows = t.wait_until(lambda r: any("EXIT=" in x for x in r), "the end")
        check(rows is not None and any("EXIT=0" in x for x in rows), "exit code 0",
              rows and "\n".join(rows))
        with open(table, "rb") as f:
            check(f.read() == before, "the table is byte for byte as it was")
    finally:
        t.close()


run_cases(run_wide_case)
