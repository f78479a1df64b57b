#!/usr/bin/python3
"""A signal that ends the real program while an archive member is being viewed: the area
manager on a copy of the sample node, F3 into TEXTS, texts.zip opened and FIDOFAQ.TXT handed
to a VIEWER that sleeps; then SIGTERM or SIGHUP to the program (SIGINT, Ctrl-C, belongs to
the viewer while it runs). The private directory
with the extracted member (_XXXXXXX.TMP) is gone, the program died of that signal, the
terminal is cooked again and off the alternate screen, and the table is as it was."""

import os
import re
import shutil
import signal
import tempfile
import termios
import time

from e2e_support import BINARY, Pty, check, copy_sample_node, finish

DOWN = b"\x1b[B"
F3 = b"\x1bOR"
PRIVATE = re.compile(r"^_[0-9A-Z]{7}\.TMP$")


def area_position(table, name):
    names = []
    for line in open(table, "rb").read().decode("cp866").splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0] == "Area":
            names.append(parts[1])
    return names.index(name)


def keys(t, *sequences):
    # One at a time: an Esc prefix followed at once by more bytes could read as Alt.
    for k in sequences:
        t.send(k)
        t.pump(0.15)


def run_case(work, sig):
    name = signal.Signals(sig).name
    node = copy_sample_node(work, "node-" + name)
    tmp = os.path.join(work, "tmp-" + name)
    os.makedirs(tmp)
    log = os.path.join(work, "viewed-" + name)
    viewer = os.path.join(work, "viewer-" + name + ".sh")
    with open(viewer, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" > '%s'\nexec sleep 60\n" % log)
    os.chmod(viewer, 0o755)
    with open(os.path.join(node, "KELMO-ED.CTL"), "w") as f:
        f.write('VIEWER "%s"\r\nTEMPDRIVE "%s"\r\n' % (viewer, tmp))
    table = os.path.join(node, "Kelmo.Tbl")
    original = open(table, "rb").read()

    env = dict(os.environ)
    env["TERM"] = "xterm"
    t = Pty([os.path.abspath(BINARY), "-E"], node, env)
    try:
        if not check(t.wait_for(lambda: "Fileecho areas list" in t.text()),
                     name + ": the area list never showed", t.text()):
            return
        keys(t, *([DOWN] * area_position(table, "TEXTS")), b"\r")
        if not check(t.wait_for(lambda: " TEXTS " in t.text()), name + ": no form", t.text()):
            return
        keys(t, F3)
        if not check(t.wait_for(lambda: "texts   .zip" in t.text()),
                     name + ": no directory", t.text()):
            return
        keys(t, b"t", b"\r")
        if not check(t.wait_for(lambda: "fidofaq .txt" in t.text()),
                     name + ": the archive was not listed", t.text()):
            return
        keys(t, b"f", b"\r")
        if not check(t.wait_for(lambda: os.path.exists(log) and os.path.getsize(log) > 0, 20),
                     name + ": the viewer was not started"):
            return
        viewed = open(log).read().strip()
        made = [e for e in os.listdir(tmp) if PRIVATE.match(e)]
        check(len(made) == 1 and os.path.isfile(viewed) and viewed.startswith(tmp + "/"),
              "%s: while viewing, the member is in a private directory: %s %s"
              % (name, viewed, os.listdir(tmp)))

        os.kill(t.proc.pid, sig)
        ended = t.wait_for(lambda: t.proc.poll() is not None, 20)
        check(ended, name + ": the program did not end")
        t.pump(0.3)
        check(t.proc.poll() == -sig, "%s: ended with %s" % (name, t.proc.poll()))
        check(os.listdir(tmp) == [], "%s: left behind: %s" % (name, os.listdir(tmp)))
        lflag = termios.tcgetattr(t.slave)[3]
        check(lflag & termios.ICANON and lflag & termios.ECHO and lflag & termios.ISIG,
              name + ": the terminal was left raw")
        check(t.out.rfind(b"\x1b[?1049l") >= t.out.rfind(b"\x1b[?1049h"),
              name + ": left on the alternate screen")
        check(open(table, "rb").read() == original, name + ": the table changed")
    finally:
        if t.proc.poll() is None:
            t.proc.kill()
        # The viewer, still asleep in the program's session.
        try:
            os.killpg(t.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        t.proc.wait(10)


def main():
    work = os.path.realpath(tempfile.mkdtemp(prefix="kelmo-signal-"))
    try:
        for sig in (signal.SIGTERM, signal.SIGHUP):
            run_case(work, sig)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


main()
