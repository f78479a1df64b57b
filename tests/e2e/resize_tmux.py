#!/usr/bin/python3
"""The area manager (-E) on a real terminal (tmux) over a copy of the sample node while the
terminal changes size: growing, a rebuild, shrinking with End, a resize with the delete dialog
open, a terminal too narrow and wide again; then Ctrl-Z, a resize while stopped, and fg. At
every step the status line must be on the last row and the list must fill the screen."""

import time

from e2e_support import BINARY, Terminal, check, copy_sample_node, require_tools, run_cases

require_tools("tmux")


def rows_with(rows, text):
    return [i + 1 for i, r in enumerate(rows) if text in r]


def laid_out(height):
    """The list on a screen `height` rows high: title on row 1, the list's status line on the
    last row and nowhere else, the column line down to row height - 2."""
    def test(rows):
        if len(rows) < height:
            return False
        rows = rows[:height]
        return ("Fileecho areas list [31]" in rows[0]
                and rows_with(rows, "Del delete area") == [height]
                and all("│" in rows[r] for r in range(1, height - 2)))
    return test


def run_resize_case(work):
    node = copy_sample_node(work, "resize")
    t = Terminal(work, "resize")
    t.start(f"cd '{node}' && '{BINARY}' -E; echo \"EXIT=$?\"; sleep 60")
    try:
        if t.wait_until(laid_out(25), "the list on 25 rows") is None:
            return
        t.resize(80, 40)
        rows = t.wait_until(laid_out(40), "the list on 40 rows after growing")
        if rows is None:
            return
        check("NODELIST" in rows[1], "the first area still on top", "\n".join(rows))
        # A rebuild (the group pick list, cancelled) keeps the status line on the last row.
        t.keys("F4")
        t.wait_until(lambda r: rows_with(r, "Filter: available GROUPs") == [5], "the pick list")
        t.keys("Escape")
        time.sleep(0.3)
        t.wait_until(laid_out(40), "the list on 40 rows after a rebuild")

        # Shrinking: End puts the last area on the last list row.
        t.resize(80, 20)
        t.wait_until(laid_out(20), "the list on 20 rows")
        t.keys("End")
        rows = t.wait_until(lambda r: laid_out(20)(r) and "│" in r[17]
                          and r[17].split("│")[0].strip() != "", "End on 20 rows")
        if rows is None:
            return
        last = rows[17].split("│")[0].strip()
        t.keys("DC")
        rows = t.wait_until(lambda r: rows_with(r, "Y delete") == [20], "the delete dialog")
        check(rows is not None and any(last in r for r in rows[2:17]),
              "the dialog names the area under the bar: " + last)

        # The dialog open while the terminal grows: it and its status line move.
        t.resize(80, 30)
        rows = t.wait_until(lambda r: len(r) >= 30 and rows_with(r[:30], "Y delete") == [30] and
                          rows_with(r, "Do you wish to delete area") == [13],
                          "the dialog centred on 30 rows, its status line on row 30")
        if rows is None:
            return
        t.keys("Escape")
        time.sleep(0.3)
        rows = t.wait_until(laid_out(30), "the list on 30 rows after the dialog")
        check(rows is not None and not rows_with(rows, "Y delete"),
              "the dialog's status line went with it", rows and "\n".join(rows))

        # Too narrow: one line says so; wide again: everything is back.
        t.resize(60, 30)
        rows = t.wait_until(lambda r: "Kelmo-ED needs 80 columns (now 60)" in r[0],
                          "the narrow notice")
        check(rows is not None and not any("│" in r for r in rows),
              "nothing of the list on a narrow terminal", rows and "\n".join(rows))
        t.keys("Down")  # nobody sees the list: the key does nothing
        t.resize(80, 30)
        t.wait_until(laid_out(30), "the list back at 80 columns")
        t.keys("DC")
        rows = t.wait_until(lambda r: rows_with(r, "Y delete") == [30], "the delete dialog again")
        check(rows is not None and any(last in r for r in rows[10:18]),
              "the same area still selected: " + last, rows and "\n".join(rows))
        t.keys("n")
        time.sleep(0.3)
        t.keys("Escape")
        rows = t.wait_until(lambda r: any("EXIT=" in x for x in r), "the end")
        check(rows is not None and any("EXIT=0" in x for x in rows), "exit code 0",
              rows and "\n".join(rows))
    finally:
        t.close()


def run_suspend_case(work):
    node = copy_sample_node(work, "suspend")
    t = Terminal(work, "suspend")
    t.start("bash --norc --noprofile -i")
    try:
        t.keys(f"cd '{node}' && PS1='$ ' && '{BINARY}' -E", "Enter")
        if t.wait_until(laid_out(25), "the list on 25 rows") is None:
            return
        t.keys("Down", "Down")
        t.keys("C-z")
        rows = t.wait_until(lambda r: any("Stopped" in x for x in r) and t.value("alternate_on") == "0",
                          "the shell after Ctrl-Z")
        if rows is None:
            return
        check(t.value("cursor_flag") == "1", "the cursor shows while stopped")
        t.resize(80, 35)  # while it is stopped
        time.sleep(0.3)
        t.keys("fg", "Enter")
        rows = t.wait_until(laid_out(35), "the list on 35 rows after fg")
        check(t.value("alternate_on") == "1", "fg takes the alternate screen again")
        t.keys("DC")
        rows = t.wait_until(lambda r: len(r) >= 35 and rows_with(r[:35], "Y delete") == [35],
                          "the delete dialog after fg")
        check(rows is not None and any("FIDONEWS" in x for x in rows[10:22]),
              "the bar stayed on the third area", rows and "\n".join(rows))
        t.keys("n")
        time.sleep(0.3)
        t.keys("Escape")
        if t.wait_until(lambda r: t.value("alternate_on") == "0" and r[-1].strip() == "" and
                      any(x.startswith("$") for x in r), "the shell after the end") is None:
            return
        t.keys("echo RC=$?", "Enter")
        t.wait_until(lambda r: any(x.strip() == "RC=0" for x in r), "exit code 0 after fg")
    finally:
        t.close()


def run_editor_cursor_case(work):
    node = copy_sample_node(work, "cursor")
    t = Terminal(work, "cursor")
    t.start(f"cd '{node}' && '{BINARY}' -E; echo \"EXIT=$?\"; sleep 60")
    try:
        if t.wait_until(laid_out(25), "the list on 25 rows") is None:
            return
        t.keys("Enter")
        if t.wait_until(lambda r: rows_with(r, "F3 view DIR") == [25], "the property editor") is None:
            return
        t.keys("Down")
        time.sleep(0.3)
        before = (t.value("cursor_x"), t.value("cursor_y"))
        t.resize(80, 30)
        t.wait_until(lambda r: len(r) >= 30 and rows_with(r[:30], "F3 view DIR") == [30],
                   "the editor's status line on row 30")
        time.sleep(0.3)
        after = (t.value("cursor_x"), t.value("cursor_y"))
        check(before == after, "the cursor stays in the focused field: %s then %s" % (before, after))
        t.keys("Escape")
        time.sleep(0.3)
        t.keys("Escape")
        t.wait_until(lambda r: any("EXIT=" in x for x in r), "the end")
    finally:
        t.close()



def archive_laid_out(columns, height):
    """The archive viewer's list over columns 7 to columns - 7: its title on row 4, the scroll
    bar's arrows in its last column on rows 5 and height - 3 and nothing of it below, the
    viewer's status line on the last row."""
    def test(rows):
        if len(rows) < height or len(rows[3]) < columns - 7:
            return False
        bar = columns - 8
        col = [r[bar] if len(r) > bar else " " for r in rows[:height]]
        return ("Zip\\ARCDOCS.ZIP:\\*.*" in rows[3][6:]
                and col[4] == "▲" and col[height - 4] == "▼"
                and all(c in "▒■" for c in col[5:height - 4])
                and all(c not in "▲▼▒■" for c in col[height - 3:])
                and rows_with(rows[:height], "Enter choose") == [height])
    return test


def run_archive_viewer_case(work):
    node = copy_sample_node(work, "archive")
    t = Terminal(work, "archive")
    t.start(f"cd '{node}' && '{BINARY}' -E; echo \"EXIT=$?\"; sleep 60")
    try:
        if t.wait_until(laid_out(25), "the list on 25 rows") is None:
            return
        t.keys(*(["Down"] * 17), "Enter")  # UTILS.ARC
        if t.wait_until(lambda r: rows_with(r, "F3 view DIR") == [25], "the property editor") is None:
            return
        t.keys("F3")
        if t.wait_for("arcdocs .zip") is None:
            return
        t.keys("a", "Enter")
        first = t.wait_until(archive_laid_out(80, 25), "the archive viewer at 80x25")
        if first is None:
            return
        t.keys("Down", "Down")
        time.sleep(0.3)
        first = t.rows()
        t.resize(100, 30)
        rows = t.wait_until(archive_laid_out(100, 30), "the archive viewer laid out at 100x30")
        check(rows is not None and any("readme  .txt" in r for r in rows[4:26]),
              "the members still listed", rows and "\n".join(rows))
        t.resize(80, 25)
        rows = t.wait_until(archive_laid_out(80, 25), "the archive viewer back at 80x25")
        check(rows == first, "back at 80x25 the screen is what it was",
              rows and "\n".join(rows))
        t.keys("Escape", "Escape", "Escape", "Escape")
        rows = t.wait_until(lambda r: any("EXIT=" in x for x in r), "the end")
        check(rows is not None and any("EXIT=0" in x for x in rows), "exit code 0",
              rows and "\n".join(rows))
    finally:
        t.close()


run_cases(run_resize_case, run_suspend_case, run_editor_cursor_case, run_archive_viewer_case)
