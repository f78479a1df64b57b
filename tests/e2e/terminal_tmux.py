#!/usr/bin/python3
"""The program on a real terminal (tmux): any width for batch commands, 80 columns for -E, the
terminal put back when the program is killed while it waits for a key, repainting after a
resize, and suspend and fg."""

import os
import re
import signal
import subprocess
import time
from shlex import quote

from e2e_support import (BINARY, Terminal, check, copy_sample_node, require_tools, run_cases,
                         wait_for_file)

require_tools("tmux")

BANNER = "\rKelmo-ED  v.3.3  Kelmo areas manager/EDitor\nCopyright (C) the Kelmo-ED developers\n\n"


def stty(tty):
    with open(tty) as f:
        return subprocess.run(["stty", "-a"], stdin=f, capture_output=True, text=True).stdout


def has_flag(flag, settings):
    """The flag is set (not "-flag")."""
    return re.search(r"(^| )%s( |$)" % re.escape(flag), settings, re.MULTILINE) is not None


def poll(test, tries=100):
    for _ in range(tries):
        if test():
            return True
        time.sleep(0.1)
    return test()


def run_widths(work):
    """Any width serves a batch command (the usage text on 100 and 132 columns), and the banner
    starts below a partial shell line; only the area manager needs 80 columns and says which
    width it found."""
    for cols in (100, 132):
        rc = os.path.join(work, "wide%d.rc" % cols)
        t = Terminal(work, "wide%d" % cols)
        t.start("cd %s && printf PARTIAL; %s; echo \"rc=$?\" > %s; sleep 30"
                % (quote(work), quote(BINARY), quote(rc)), rows=30, columns=cols)
        try:
            code = wait_for_file(rc, "rc=")
            if not check(code is not None, "the program did not end on a %d-column terminal"
                         % cols):
                continue
            check(code.strip() == "rc=0", "%d columns: exit code %s" % (cols, code.strip()))
            rows = t.rows()
            check("PARTIAL" in rows, "%d columns: the partial line was overwritten" % cols,
                  t.screen())
            check(any(r.startswith("Kelmo-ED  v.3.3") for r in rows), "%d columns: no banner"
                  % cols, t.screen())
            check("--version" in t.screen(), "%d columns: no usage text" % cols, t.screen())
        finally:
            t.close()

    node = copy_sample_node(work, "node")
    rc = os.path.join(work, "narrow.rc")
    t = Terminal(work, "narrow")
    t.start("cd %s && %s -E; echo \"rc=$?\" > %s; sleep 30" % (quote(node), quote(BINARY),
                                                               quote(rc)), columns=60)
    try:
        code = wait_for_file(rc, "rc=")
        if check(code is not None, "-E did not end on a 60-column terminal"):
            check(code.strip() == "rc=111", "-E on 60 columns: %s, not 111" % code.strip())
            check("80 columns or more; this one has 60" in t.screen(joined=True),
                  "no message naming the width", t.screen(joined=True))
    finally:
        t.close()


def run_version_wide(work):
    """--version answers on a 100-column terminal, whatever KELMO-ED.CTL holds, with the very
    bytes of the banner."""
    node = copy_sample_node(work, "version")
    with open(os.path.join(node, "KELMO-ED.CTL"), "w") as f:
        f.write("THIS IS NOT A KEYWORD\n")
    out = os.path.join(work, "version.out")
    rc = os.path.join(work, "version.rc")
    t = Terminal(work, "version")
    t.start("cd %s && %s --version > %s 2>&1; echo $? > %s; sleep 30"
            % (quote(node), quote(BINARY), quote(out), quote(rc)), rows=30, columns=100)
    try:
        code = wait_for_file(rc, "\n")
        check(code is not None and code.strip() == "0",
              "--version on a 100-column terminal: exit %s" % code)
        with open(out, "rb") as f:
            got = f.read()
        check(got == BANNER.encode(), "--version on a 100-column terminal wrote %r" % got)
    finally:
        t.close()


def wait_raw(t, what):
    return check(poll(lambda: "-icanon" in stty(t.tty())), what + ": never raw")


def run_sigterm(work):
    """SIGTERM while waiting for a key, in line mode and in the full-screen interface."""
    for mode in (1, 2):
        s = os.path.join(work, "wait%d" % mode)
        t = Terminal(work, "wait%d" % mode)
        t.start("cd %s && sh -c 'echo $$ > %s.pid; KELMO_TEST_WAITKEY=%d exec \"$0\"' %s; "
                "echo \"rc=$?\" > %s.rc; stty -a > %s.stty; sleep 30"
                % (quote(work), s, mode, quote(BINARY), s, s))
        try:
            pid = wait_for_file(s + ".pid", "\n")
            if not check(pid is not None, "mode %d: no pid" % mode):
                continue
            if not wait_raw(t, "mode %d" % mode):
                continue
            if mode == 2:
                check(t.wait_for_value("alternate_on", "1"), "no alternate screen")
                check("Waiting for a key" in t.screen(), "full screen not painted", t.screen())
                check(t.value("cursor_flag") == "0", "cursor not hidden")
            os.kill(int(pid), signal.SIGTERM)
            settings = wait_for_file(s + ".stty", "speed")
            if not check(settings is not None, "mode %d: program did not end on SIGTERM" % mode):
                continue
            code = wait_for_file(s + ".rc", "rc=")
            check(code.strip() == "rc=143", "mode %d: %s, not killed by SIGTERM"
                  % (mode, code.strip()))
            for flag in ("icanon", "echo", "isig"):
                check(has_flag(flag, settings), "mode %d: terminal left without %s" % (mode, flag))
            check(t.value("cursor_flag") == "1", "mode %d: cursor left hidden" % mode)
            check(t.value("alternate_on") == "0", "mode %d: left on the alternate screen" % mode)
        finally:
            t.close()


def run_key(work):
    """A key ends the wait normally; the terminal is cooked again."""
    s = os.path.join(work, "key")
    t = Terminal(work, "key")
    t.start("cd %s && KELMO_TEST_WAITKEY=2 %s > /dev/null; echo \"rc=$?\" > %s.rc; "
            "stty -a > %s.stty; sleep 30" % (quote(work), quote(BINARY), s, s))
    try:
        t.wait_for_value("alternate_on", "1")
        t.keys("F1")
        settings = wait_for_file(s + ".stty", "speed")
        if not check(settings is not None, "a key did not end the wait"):
            return
        code = wait_for_file(s + ".rc", "rc=")
        check(code.strip() == "rc=0", "exit code %s after a key" % code.strip())
        check(has_flag("icanon", settings), "terminal not cooked after a normal end")
    finally:
        t.close()


def run_resize(work):
    """A resize while the program waits in the full-screen interface repaints everything: the
    pane is wiped behind the program's back first, so only a repaint brings the text back."""
    rc = os.path.join(work, "resize.rc")
    t = Terminal(work, "resize")
    t.start("cd %s && KELMO_TEST_WAITKEY=2 %s; echo \"rc=$?\" > %s; sleep 30"
            % (quote(work), quote(BINARY), quote(rc)))
    try:
        shows = lambda: "Waiting for a key" in t.screen()  # noqa: E731
        if not check(poll(shows), "resize: full screen not painted", t.screen()):
            return
        with open(t.tty(), "w") as tty:
            tty.write("\033[2J")
        check(poll(lambda: not shows()), "resize: the pane could not be wiped", t.screen())
        t.resize(80, 30)
        check(poll(shows), "resize: no repaint after SIGWINCH", t.screen())
        t.keys("Enter")
        code = wait_for_file(rc, "rc=")
        if check(code is not None, "resize: a key did not end the wait"):
            check(code.strip() == "rc=0", "resize: exit code %s" % code.strip())
    finally:
        t.close()


def children(pid):
    r = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True, text=True)
    return [int(p) for p in r.stdout.split()]


def stopped(pid):
    r = subprocess.run(["ps", "-o", "stat=", "-p", str(pid)], capture_output=True, text=True)
    return "T" in r.stdout


def run_stop(work):
    """Ctrl-Z (a stop of the whole job, as the terminal's suspend key sends it: in raw mode the
    key itself arrives as a key) puts the terminal back; fg takes it again and repaints."""
    s = os.path.join(work, "stop")
    t = Terminal(work, "stop")
    t.start("bash --norc --noprofile -i")
    try:
        t.type("cd %s && sh -c 'echo $$ > %s.pid; KELMO_TEST_WAITKEY=2 \"$0\"; echo rc=$? > "
               "%s.rc' %s" % (quote(work), s, s, quote(BINARY)))
        t.keys("Enter")
        shell = wait_for_file(s + ".pid", "\n")
        if not check(shell is not None, "stop: no pid"):
            return
        shell = int(shell)
        poll(lambda: "Waiting for a key" in t.screen(), 50)
        check(t.value("alternate_on") == "1", "stop: no alternate screen")
        tty = t.tty()
        program = children(shell)
        if not check(len(program) == 1, "stop: the program is not running"):
            return
        os.killpg(shell, signal.SIGTSTP)
        poll(lambda: stopped(program[0]) and t.value("alternate_on") == "0", 50)
        check(stopped(program[0]), "stop: the program did not stop")
        check(t.value("alternate_on") == "0", "stop: left on the alternate screen")
        check(t.value("cursor_flag") == "1", "stop: cursor left hidden")
        t.type("fg")
        t.keys("Enter")
        poll(lambda: t.value("alternate_on") == "1" and "Waiting for a key" in t.screen(), 50)
        check(t.value("alternate_on") == "1", "stop: fg did not take the screen back")
        check("Waiting for a key" in t.screen(), "stop: no repaint after fg", t.screen())
        check("-isig" in stty(tty), "stop: raw input not taken back after fg")
        t.keys("F1")
        code = wait_for_file(s + ".rc", "rc=")
        if check(code is not None, "stop: a key did not end the wait after fg"):
            check(code.strip() == "rc=0", "stop: exit code %s after fg" % code.strip())
    finally:
        t.close()


run_cases(run_widths, run_version_wide, run_sigterm, run_key, run_resize, run_stop)
