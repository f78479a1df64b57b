#!/usr/bin/python3
"""The mouse in the area manager (-E) on a real terminal (tmux) over a copy of the sample node.
Real SGR mouse reports are written to the program: a click puts the bar on a row, a click on
the status line's "Del delete area" opens the delete dialog for that row, a click outside the
dialog does nothing, a click on its Cancel button closes it, the wheel scrolls the list. The
terminal's mouse modes (as tmux sees them, and in the raw output) are on while the list shows,
off while the program is stopped with Ctrl-Z, on again after fg, off after the end; with
MOUSE NO in KELMO-ED.CTL they are never switched on and clicks do nothing."""

import os
import time

from e2e_support import BINARY, Terminal, check, copy_sample_node, require_tools, run_cases

require_tools("tmux")

MOUSE_ON = b"\x1b[?1000h\x1b[?1002h\x1b[?1015h\x1b[?1006h"
MOUSE_OFF = b"\x1b[?1006l\x1b[?1015l\x1b[?1002l\x1b[?1000l"


class MouseTerminal(Terminal):
    """The shared terminal, with everything written to the pane kept byte for byte and mouse
    reports sent as the terminal would write them."""

    def __init__(self, work, name):
        super().__init__(work, name)
        self.raw = os.path.join(work, "raw-" + name)

    def start(self, command, rows=25):
        super().start(command, rows)
        self.tmux("pipe-pane", "-t", "kelmo", "-o", "cat >> '%s'" % self.raw)

    def mouse_modes(self):
        """Click-and-drag reporting (1002) and the SGR form (1006), as tmux keeps them."""
        return (self.value("mouse_button_flag"), self.value("mouse_sgr_flag"))

    def output(self):
        try:
            with open(self.raw, "rb") as f:
                return f.read()
        except OSError:
            return b""

    def send(self, data):
        """Raw bytes to the program, as the terminal would write them."""
        self.tmux("send-keys", "-t", "kelmo", "-H", *["%02x" % b for b in data])
        time.sleep(self.key_pause)

    def click(self, column, row):
        self.send(b"\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (column, row, column, row))

    def wheel_down(self, column, row):
        self.send(b"\x1b[<65;%d;%dM" % (column, row))


def listed(rows, row):
    """The area name on screen row `row` (1-based)."""
    return rows[row - 1].split("│")[0].strip()


def list_shown(rows):
    return len(rows) >= 25 and "Fileecho areas list [31]" in rows[0] and "Del delete area" in rows[24]


def fresh_node(work, name, ctl=None):
    node = copy_sample_node(work, name)
    if ctl is not None:
        with open(os.path.join(node, "KELMO-ED.CTL"), "w") as f:
            f.write(ctl)
    return node


def run_mouse_case(work):
    node = fresh_node(work, "mouse")
    t = MouseTerminal(work, "mouse")
    t.start("bash --norc --noprofile -i")
    try:
        t.keys(f"cd '{node}' && PS1='$ ' && '{BINARY}' -E", "Enter")
        rows = t.wait_until(list_shown, "the area list")
        if rows is None:
            return
        check(t.mouse_modes() == ("1", "1"), "mouse reporting is not on: %s" % (t.mouse_modes(),))
        out = t.output()
        check(out.find(b"\x1b[?1049h") < out.find(MOUSE_ON) and MOUSE_ON in out,
              "the modes were not switched on after the alternate screen")

        # A click on the fifth row puts the bar there; the Del label acts on that area.
        name = listed(rows, 6)
        t.click(10, 6)
        del_column = rows[24].find("Del delete area") + 3
        t.click(del_column, 25)
        rows = t.wait_until(lambda r: any("Do you wish to delete area" in x for x in r),
                          "the delete dialog after a click on its label")
        if rows is None:
            return
        check(any((" " + name + " ") in x for x in rows[8:16]),
              "the dialog does not name the clicked area " + name, "\n".join(rows))

        # Outside the dialog nothing happens; its Cancel button closes it.
        t.click(5, 3)
        time.sleep(0.4)
        rows = t.rows()
        check(any("Do you wish to delete area" in x for x in rows),
              "a click outside the dialog closed it", "\n".join(rows))
        cancel = [(r, x.find("Cancel")) for r, x in enumerate(rows) if "Cancel" in x and r < 24]
        if not check(len(cancel) == 1, "no Cancel button", "\n".join(rows)):
            return
        t.click(cancel[0][1] + 2, cancel[0][0] + 1)
        rows = t.wait_until(lambda r: list_shown(r)
                          and not any("Do you wish to delete area" in x for x in r),
                          "the list after Cancel")
        if rows is None:
            return

        # The wheel: the rows move three up, the bar stays on its row.
        fourth = listed(rows, 5)
        t.wheel_down(10, 10)
        rows = t.wait_until(lambda r: list_shown(r) and listed(r, 2) == fourth,
                          "the list scrolled by three rows")
        if rows is None:
            return
        under_bar = listed(rows, 6)
        t.keys("DC")
        rows = t.wait_until(lambda r: any("Do you wish to delete area" in x for x in r),
                          "the delete dialog after the wheel")
        check(rows is not None and any((" " + under_bar + " ") in x for x in rows[8:16]),
              "the bar did not stay on its row: " + under_bar, rows and "\n".join(rows))
        t.keys("n")
        time.sleep(0.3)

        # Ctrl-Z gives the terminal back without mouse reporting; fg takes it again.
        before = len(t.output())
        t.keys("C-z")
        rows = t.wait_until(lambda r: any("Stopped" in x for x in r) and t.value("alternate_on") == "0",
                          "the shell after Ctrl-Z")
        if rows is None:
            return
        check(t.mouse_modes() == ("0", "0"), "mouse reporting stayed on while stopped: %s"
              % (t.mouse_modes(),))
        stop = t.output()[before:]
        check(MOUSE_OFF in stop and stop.find(MOUSE_OFF) < stop.find(b"\x1b[?1049l"),
              "the modes were not switched off before the alternate screen at Ctrl-Z")
        before = len(t.output())
        t.keys("fg", "Enter")
        rows = t.wait_until(list_shown, "the list after fg")
        check(t.mouse_modes() == ("1", "1"), "mouse reporting not on again after fg: %s"
              % (t.mouse_modes(),))
        back = t.output()[before:]
        check(MOUSE_ON in back and back.find(b"\x1b[?1049h") < back.find(MOUSE_ON),
              "the modes were not switched on again after the alternate screen at fg")
        check(rows is not None and listed(rows, 2) == fourth, "the scrolled list came back")

        # The end: everything off.
        before = len(t.output())
        t.keys("Escape")
        t.keys("echo EXIT=$?", "Enter")
        rows = t.wait_until(lambda r: any("EXIT=0" in x for x in r), "the end")
        check(t.mouse_modes() == ("0", "0"), "mouse reporting left on at the end: %s"
              % (t.mouse_modes(),))
        end = t.output()[before:]
        check(MOUSE_OFF in end and end.find(MOUSE_OFF) < end.find(b"\x1b[?1049l"),
              "the modes were not switched off before the alternate screen at the end")
    finally:
        t.close()


def run_mouse_no_case(work):
    node = fresh_node(work, "nomouse", "MOUSE NO\r\n")
    t = MouseTerminal(work, "nomouse")
    t.start(f"cd '{node}' && '{BINARY}' -E; echo \"EXIT=$?\"; sleep 60")
    try:
        rows = t.wait_until(list_shown, "the area list with MOUSE NO")
        if rows is None:
            return
        check(t.mouse_modes() == ("0", "0"), "MOUSE NO switched reporting on: %s"
              % (t.mouse_modes(),))
        first = listed(rows, 2)
        t.click(10, 6)
        t.keys("DC")
        rows = t.wait_until(lambda r: any("Do you wish to delete area" in x for x in r),
                          "the delete dialog with MOUSE NO")
        check(rows is not None and any((" " + first + " ") in x for x in rows[8:16]),
              "a click moved the bar with MOUSE NO", rows and "\n".join(rows))
        t.keys("n")
        time.sleep(0.3)
        t.keys("Escape")
        t.wait_until(lambda r: any("EXIT=0" in x for x in r), "the end with MOUSE NO")
        check(b"\x1b[?1000h" not in t.output(), "MOUSE NO wrote the mode-on sequence")
    finally:
        t.close()


run_cases(run_mouse_case, run_mouse_no_case)
