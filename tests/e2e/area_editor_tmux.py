#!/usr/bin/python3
"""The property editor on a real terminal (tmux, 80x25) over a copy of the sample node: Enter
on TEXTS, edit its comment, F3 into its directory, open TEXTS.ZIP, view a member with a test
viewer (a script set as VIEWER in the node's KELMO-ED.CTL that records its argument), leave
saving. Checks the screens on the way, the saved table, that nothing extracted is left behind
and that the shell screen comes back; then a Path emptied in the form brings up the delete
confirmation, and a missing directory is created on F3."""

import os
import time

from e2e_support import (BINARY, SOURCE, Terminal, check, copy_sample_node, require_tools,
                         run_cases)

require_tools("tmux", "unzip")


def table_entries(path):
    """Area name -> {keyword: value} of the table."""
    with open(path, "rb") as f:
        text = f.read().decode("cp866")
    entries, current = {}, {}
    for line in text.splitlines():
        if line.startswith("="):
            if "Area" in current:
                entries[current["Area"]] = current
            current = {}
            continue
        parts = line.strip().split(None, 1)
        if parts and not parts[0].startswith((";", "*")):
            current[parts[0]] = parts[1] if len(parts) > 1 else ""
    return entries


def fresh_node(work, name):
    node = copy_sample_node(work, name)
    tmp = os.path.join(work, name + "-tmp")
    os.makedirs(tmp)
    log = os.path.join(work, name + "-viewed.log")
    viewer = os.path.join(work, name + "-viewer.sh")
    with open(viewer, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\ncat \"$1\" >> '%s'\n" % (log, log))
    os.chmod(viewer, 0o755)
    with open(os.path.join(node, "KELMO-ED.CTL"), "w") as f:
        f.write('VIEWER "%s"\r\nTEMPDRIVE "%s"\r\n' % (viewer, tmp))
    return node, tmp, log


def files_under(d):
    return [os.path.join(r, f) for r, _, fs in os.walk(d) for f in fs]


def run_view_case(work):
    node, tmp, log = fresh_node(work, "view")
    entries = table_entries(os.path.join(node, "Kelmo.Tbl"))
    order = list(entries)
    position = order.index("TEXTS")
    t = Terminal(work, "view", key_pause=0.12)
    t.start("cd '%s' && echo SHELL-BEFORE && '%s' -E; echo EXIT=$?; sleep 60" % (node, BINARY))
    try:
        if t.wait_for("Fileecho areas list [31]") is None:
            return
        t.keys(*(["Down"] * position), "Enter")
        s = t.wait_for(" TEXTS ")
        if s is None:
            return
        rows = s.split("\n")
        check("Path" in rows[2] and "./files/texts" in rows[2], "the Path on row 3", s)
        check("Comment" in rows[16] and "Texts, FAQs and documentation" in rows[16],
              "the Comment on row 17", s)
        check("F3 view DIR" in rows[24] and "Alt-F flags" in rows[24], "the form's status line",
              s)

        # The comment: 14 fields down from the Path.
        t.keys(*(["Down"] * 14), "C-y")
        t.type("Texts and FAQs, edited")
        s = t.wait_for("Texts and FAQs, edited")

        # F3: the area's directory.
        t.keys("F3")
        s = t.wait_for("texts   .zip")
        if s is None:
            return
        check(os.path.join(node, "files", "texts") + "/*.*" in s, "the browser's title", s)
        t.keys("t", "Enter")  # texts.zip: the archive viewer
        s = t.wait_for("fidofaq .txt")
        if s is None:
            return
        t.keys("f", "Enter")  # the member, extracted and handed to the viewer
        # Viewed, the member's archive is open again: the place is kept.
        s = t.wait_for("fidofaq .txt", gone="texts   .zip")
        check(s is not None and "TEXTS.ZIP:" in s, "back in the archive after viewing", s)
        for _ in range(50):
            if os.path.exists(log):
                break
            time.sleep(0.1)
        viewed = open(log).read().split("\n") if os.path.exists(log) else []
        check(len(viewed) > 1 and viewed[0].startswith(tmp + "/") and
              viewed[0].endswith("/FIDOFAQ.TXT"), "the viewer got the extracted member: %s"
              % viewed[:1])
        member = open(os.path.join(node, "files", "texts", "FIDOFAQ.TXT"), "rb").read()
        check(open(log, "rb").read().endswith(member) if os.path.exists(log) else False,
              "the viewer read the member's text")
        # The private directory stays, with its marker alone, until the archive is left.
        left = [f for f in files_under(tmp) if os.path.basename(f) != ".kelmo-ed"]
        check(left == [], "nothing extracted is left: %s" % left)

        # Back: leave the archive, on its line in the browser.
        t.keys("Escape")
        s = t.wait_for("texts   .zip", gone="TEXTS.ZIP:")
        check(s is not None, "the archive left to the browser", s)
        # Then the browser, keep the form, leave the list saving.
        t.keys("Escape")
        s = t.wait_for(" TEXTS ", gone="texts   .zip")
        t.keys("Enter")
        s = t.wait_for("Fileecho areas list [31]", gone="F3 view DIR")
        check(s is not None and "Texts and FAQs, edited" in s, "the list shows the new comment",
              s)
        t.keys("Escape")
        s = t.wait_for(" Save changes? ")
        t.keys("y")
        s = t.wait_for("EXIT=")
        if s is None:
            return
        check("EXIT=0" in s, "exit code 0", s)
        check("SHELL-BEFORE" in s and "Fileecho areas list" not in s,
              "the shell screen is back", s)
        saved = table_entries(os.path.join(node, "Kelmo.Tbl"))
        check(saved.get("TEXTS", {}).get("Comment") == "Texts and FAQs, edited",
              "the table holds the new comment")
        check(saved.get("TEXTS", {}).get("Uplinks") == "3:633/280", "other fields kept")
        check(list(saved) == order, "every area kept, in order")
        check(files_under(tmp) == [] and os.listdir(tmp) == [],
              "the temporary directory is empty at exit: %s" % os.listdir(tmp))
        check(sorted(os.listdir(os.path.join(node, "files", "texts"))) ==
              sorted(os.listdir(os.path.join(SOURCE, "examples", "node", "files", "texts"))),
              "the area's directory is as it was")
    finally:
        t.close()


def run_path_case(work):
    node, tmp, log = fresh_node(work, "path")
    entries = table_entries(os.path.join(node, "Kelmo.Tbl"))
    order = list(entries)
    t = Terminal(work, "path", key_pause=0.12)
    t.start("cd '%s' && '%s' -E; echo EXIT=$?; sleep 60" % (node, BINARY))
    try:
        if t.wait_for("Fileecho areas list [31]") is None:
            return
        # NODEDIFF's directory is missing from the sample node: F3 offers to create it.
        t.keys("Down", "Enter")
        if t.wait_for(" NODEDIFF ") is None:
            return
        t.keys("F3")
        s = t.wait_for(" Create directory? ")
        check(s is not None and "Fileecho directory does not exist." in s, "the create question", s)
        t.keys("y")
        t.wait_for(" NODEDIFF ", gone="Create directory")
        check(os.path.isdir(os.path.join(node, "files", "nodediff")), "the directory was made")
        # Empty the Path and leave: the delete confirmation for NODEDIFF comes up.
        t.keys("C-y", "Enter")
        s = t.wait_for("Do you wish to delete area")
        check(s is not None and "NODEDIFF" in s, "the confirmation names NODEDIFF", s)
        t.keys("y")
        s = t.wait_for(" Send information? ")
        t.keys("n")
        s = t.wait_for("Fileecho areas list [30]", gone="Send information")
        t.keys("Escape")
        t.wait_for(" Save changes? ")
        t.keys("y")
        s = t.wait_for("EXIT=")
        check(s is not None and "EXIT=0" in s, "exit code 0", s)
        saved = list(table_entries(os.path.join(node, "Kelmo.Tbl")))
        check(saved == [a for a in order if a != "NODEDIFF"], "only NODEDIFF was deleted")
    finally:
        t.close()


def run_short_case(work):
    """On 20 rows the form ends above the status line and scrolls to the field moved to."""
    node, _, _ = fresh_node(work, "short")
    first = list(table_entries(os.path.join(node, "Kelmo.Tbl")))[0]
    t = Terminal(work, "short", key_pause=0.12)
    t.start("cd '%s' && '%s' -E; echo EXIT=$?; sleep 60" % (node, BINARY), rows=20)
    try:
        if t.wait_for("Fileecho areas list [31]") is None:
            return
        t.keys("Enter")
        if t.wait_for(" %s " % first) is None:
            return
        t.keys(*(["Down"] * 19))
        rows = t.wait_until(lambda r: len(r) > 19 and "Flags" in "".join(r[:18]), "the Flags")
        if rows is None:
            return
        check("F3 view DIR" in rows[19] and "ESC cancel" in rows[19],
              "the status line whole on the last row", "\n".join(rows))
        check(rows[18].lstrip().startswith("\u255a"), "the form's bottom above it",
              "\n".join(rows))
        t.type("QZ")
        flags = [r for r in rows[:18] if "Flags" in r]
        s = t.wait_for("QZ")
        check(s is not None and any("Flags" in r and "QZ" in r for r in s.split("\n")[:18]),
              "typing shows in the Flags", s)
        t.keys("Enter")
        t.wait_for("Fileecho areas list [31]")
        t.keys("Escape")
        t.wait_for(" Save changes? ")
        t.keys("y")
        s = t.wait_for("EXIT=")
        check(s is not None and "EXIT=0" in s, "exit code 0", s)
        saved = table_entries(os.path.join(node, "Kelmo.Tbl"))[first]
        check(saved.get("Flags", "").startswith("QZ"), "the typed flags were stored", str(saved))
        check(bool(flags), "the Flags row was on screen")
    finally:
        t.close()


run_cases(run_view_case, run_path_case, run_short_case)
