#!/usr/bin/python3
"""The area manager on a pty under TERM = xterm-256color, linux and vt100: the bytes it writes
are those the terminal's terminfo entry has (no bright colours SGR 90-107, alternate screen,
mouse modes, cursor shapes, erases or line insertions where it lacks them), and the screen
still shows the area list and moves its bar. TERM=dumb and an unknown name: -E refuses with a
reason and a non-zero status, a batch command runs as always."""

import os
import re
import subprocess

from e2e_support import BINARY, Pty, check, copy_sample_node, require_tools, run_cases

require_tools("infocmp")

ALT_SCREEN = b"\x1b[?1049h"
MOUSE = b"\x1b[?1000h"
SHAPE = re.compile(rb"\x1b\[[0-9]* q")
ERASE = re.compile(rb"\x1b\[[0-9]*X")
LINES = re.compile(rb"\x1b\[[0-9]*[LM]")


def sgr_numbers(out):
    numbers = set()
    for params in re.findall(rb"\x1b\[([0-9;]*)m", out):
        numbers.update(int(p) for p in params.split(b";") if p)
    return numbers


def env_for(term):
    env = dict(os.environ, TERM=term)
    env.pop("TMUX", None)
    env.pop("STY", None)
    return env


def run_manager(node, term):
    t = Pty([os.path.abspath(BINARY), "-E"], node, env_for(term))
    try:
        shown = t.wait_for(lambda: "Fileecho areas list" in t.text(), 20)
        check(shown, term + ": no area list", t.text())
        before = t.text()
        for _ in range(3):
            t.send(b"\x1b[B")
        t.pump(0.6)
        check(t.text() != before, term + ": Down did not move the bar", t.text())
        t.send(b"\x1b")
        t.pump(0.5)
        try:
            t.proc.wait(10)
        except subprocess.TimeoutExpired:
            check(False, term + ": the program did not end on Esc", t.text())
        return t.out
    finally:
        t.close()


# TERM, then what it has: bright colours, any colours, alternate screen, mouse, cursor shape,
# erase, line insertion and deletion.
TERMINALS = [
    ("xterm-256color", True, True, True, True, True, True, True),
    ("linux", False, True, False, True, False, True, True),
    ("vt100", False, False, False, False, False, False, False),
]


def case_terminal(spec):
    term, bright, colours, alt, mouse, shape, erase, lines = spec

    def run(work):
        node = copy_sample_node(work, "node-" + term)
        original = open(os.path.join(node, "Kelmo.Tbl"), "rb").read()
        out = run_manager(node, term)
        sgr = sgr_numbers(out)
        check(bool(sgr & set(range(90, 108))) == bright,
              "%s: bright colours %s" % (term, sorted(sgr & set(range(90, 108)))))
        check(bool(sgr & set(range(30, 48))) == colours, "%s: colours %s" % (term, sorted(sgr)))
        if not colours:
            check(7 in sgr, term + ": the bar is not reversed without colours")
        check((ALT_SCREEN in out) == alt, term + ": alternate screen")
        check((MOUSE in out) == mouse, term + ": mouse reporting")
        check(bool(SHAPE.search(out)) == shape, term + ": cursor shape")
        if not erase:
            check(not ERASE.search(out), term + ": erases characters")
        if not lines:
            check(not LINES.search(out), term + ": inserts or deletes lines")
        if not alt:
            # Without a screen of its own the program leaves a clear one behind.
            check(b"\x1b[H\x1b[2JDone" in out,
                  term + ": screen not cleared before the last line: %r" % out[-80:])
        check(open(os.path.join(node, "Kelmo.Tbl"), "rb").read() == original,
              term + ": Kelmo.Tbl changed")
    return run


def case_no_cursor(term):
    def run(work):
        node = copy_sample_node(work, "node-" + (term or "unset"))
        t = Pty([os.path.abspath(BINARY), "-E"], node, env_for(term))
        try:
            t.wait_for(lambda: t.proc.poll() is not None, 20)
            t.pump(0.3)
            check(t.proc.poll() not in (None, 0), "%s: -E ended with %s" % (term, t.proc.poll()))
            check(b"move the cursor" in t.out, term + ": no reason given", t.out.decode("latin-1"))
            check(b"\x1b[" not in t.out, term + ": escape sequences written: %r" % t.out[:200])
        finally:
            t.close()
        # A batch command on the same terminal does its work.
        t = Pty([os.path.abspath(BINARY), "-L"], node, env_for(term))
        try:
            t.wait_for(lambda: t.proc.poll() is not None, 20)
            check(t.proc.poll() == 0, "%s: -L ended with %s" % (term, t.proc.poll()),
                  t.out.decode("latin-1"))
            check(os.path.getsize(os.path.join(node, "filelist.lst")) > 0,
                  term + ": no filelist.lst")
            check(b"\x1b[" not in t.out, term + ": -L wrote escape sequences: %r" % t.out[:200])
        finally:
            t.close()
    return run


run_cases(*[case_terminal(s) for s in TERMINALS], case_no_cursor("dumb"),
          case_no_cursor("no-such-terminal-kelmo"))
