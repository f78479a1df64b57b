#!/usr/bin/python3
"""On a terminal, a KELMO-ED.CTL with errors stops at the prompt: Esc ends the program with
"Program terminated" and exit code 50; another key goes on to the banner and exit code 0."""

import os
from shlex import quote

from e2e_support import BINARY, Terminal, check, require_tools, run_cases

require_tools("tmux")


def prompt_case(key, want_code, want_text):
    def run(work):
        # A server of its own per case: a killed server may still hold its socket for a moment.
        t = Terminal(work, "ctl-" + key)
        node = os.path.join(work, "ctl-" + key)
        os.makedirs(node)
        with open(os.path.join(node, "KELMO-ED.CTL"), "w") as f:
            f.write("SOUND maybe\r\n")
        # Tall enough for the usage text below the error lines.
        t.start("cd %s && %s; echo \"EXIT=$?\"; sleep 60" % (quote(node), quote(BINARY)),
                rows=40)
        try:
            if t.wait_for("Press key to continue, ESCape to quit (or wait 6 seconds)...") is None:
                return
            t.keys(key)
            s = t.wait_for("EXIT=")
            if s is None:
                return
            check("EXIT=%d" % want_code in s, "key %s: wanted exit code %d" % (key, want_code), s)
            check(want_text in s, "key %s: wanted \"%s\" on the screen" % (key, want_text), s)
            check("Error in system environment. Incorrect number. Line 1" in s and
                  "Please, check file: KELMO-ED.CTL" in s,
                  "key %s: the error and the file name are not on the screen" % key, s)
        finally:
            t.close()
    return run


run_cases(prompt_case("Escape", 50, "Program terminated"),
          prompt_case("x", 0, "Kelmo-ED  v.3.3  Kelmo areas manager/EDitor"))
