#!/usr/bin/python3
"""The screens of the sample node on a real terminal (tmux, 80x25) against the golden files in
tests/e2e/golden/: the area list, the property editor of TEXTS, its directory in the browser and
TEXTS.ZIP in the archive viewer. KELMO_UPDATE_GOLDEN=1 writes the screens there instead. The
README shows the area list as its golden file holds it."""

import os
import shutil
import tempfile
import time
from shlex import quote

from e2e_support import (BINARY, SOURCE, Terminal, check, copy_sample_node, finish, golden,
                         require_tools, text_diff)

require_tools("tmux")

# The browser's title names the directory: the scratch path has one length everywhere and is
# shown in the golden file as this.
SCRATCH_PREFIX = "/tmp/kelmo-golden-"
SCRATCH_SHOWN = SCRATCH_PREFIX + "########"


def settled(t, marker, gone=None):
    """The screen once it shows the marker and two captures a moment apart agree, so that a
    half-painted screen is never compared; None when it never settles."""
    if t.wait_for(marker, gone) is None:
        return None
    last = t.screen()
    for _ in range(100):
        time.sleep(0.2)
        now = t.screen()
        if now == last and marker in now:
            return now
        last = now
    check(False, "the screen never settled on " + marker, last)
    return None


def readme_screen():
    """The screen shown under "The area manager" in the README."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.find("```\n", text.find("## The area manager")) + 4
    return text[start:text.find("```\n", start)]


def run(work):
    node = copy_sample_node(work, "node")
    t = Terminal(work, "golden", key_pause=0.12)
    t.start("cd %s && TZ=UTC %s -E; echo EXIT=$?; sleep 60" % (quote(node), quote(BINARY)))
    shown = lambda s: s.replace(work, SCRATCH_SHOWN)  # noqa: E731
    try:
        s = settled(t, "Fileecho areas list [31]")
        if s is None:
            return
        golden("area-list.txt", s)
        if os.environ.get("KELMO_UPDATE_GOLDEN") != "1":
            readme = readme_screen()
            check(readme == s, "the README's area list is not the screen:\n"
                  + text_diff(readme, s, "README.md"))

        t.keys(*(["Down"] * 23), "Enter")  # TEXTS, the 24th area
        s = settled(t, "F3 view DIR")
        if s is None:
            return
        check(" TEXTS " in s.split("\n")[0], "the form is of TEXTS", s)
        golden("area-editor.txt", s)

        t.keys("F3")
        s = settled(t, "texts   .zip")
        if s is None:
            return
        golden("dir-browser.txt", shown(s))

        t.keys("t", "Enter")
        s = settled(t, "fidofaq .txt", gone="files   .bbs")
        if s is None:
            return
        golden("archive-listing.txt", s)
        t.keys("Escape", "Escape", "Escape", "Escape")
        s = t.wait_for("EXIT=")
        check(s is not None and "EXIT=0" in s, "the program ended with exit code 0", s)
    finally:
        t.close()


def main():
    work = tempfile.mkdtemp(prefix=SCRATCH_PREFIX[len("/tmp/"):], dir="/tmp")
    try:
        if check(os.path.realpath(work) == work and len(work) == len(SCRATCH_SHOWN),
                 "the scratch directory %s is not of the form %s" % (work, SCRATCH_SHOWN)):
            run(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish()


main()
