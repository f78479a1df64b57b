#!/usr/bin/python3
"""The area manager (-E) on a real terminal (tmux, 80x25) over a copy of the sample node:
move, filter, delete an area with the unsubscription netmail, leave saving; and a second run
that deletes without netmail and leaves without saving. Checks the screen at every step, the
.msg files, Kelmo.Tbl and Kelmo.Bak, the exit code, and that the shell screen comes back."""

import os
import struct

from e2e_support import BINARY, Terminal, check, copy_sample_node, require_tools, run_cases

require_tools("tmux")


def list_names(rows):
    """Area names of the list rows (screen rows 2..23), the text before the column line."""
    names = []
    for row in rows[1:23]:
        if "│" not in row:
            continue
        name = row.split("│")[0].strip()
        if name:
            names.append(name)
    return names


def table_areas(path):
    with open(path, "rb") as f:
        text = f.read().decode("cp866")
    return [line.split()[1] for line in text.splitlines()
            if line.strip().startswith("Area ") and len(line.split()) > 1]


def fresh_node(work, name):
    node = copy_sample_node(work, name)
    os.makedirs(os.path.join(node, "netmail"), exist_ok=True)
    for f in os.listdir(os.path.join(node, "netmail")):
        os.remove(os.path.join(node, "netmail", f))
    ctl = open(os.path.join(node, "Kelmo.Ctl"), encoding="cp866").read()
    assert "Mail_Out" in ctl and "HUBPASS" in ctl, "the sample node lost its outbound or passwords"
    return node


def messages(node):
    d = os.path.join(node, "netmail")
    return sorted(f for f in os.listdir(d) if f.endswith(".msg"))


def parse_msg(data):
    def field(off, size):
        return data[off:off + size].split(b"\0")[0].decode("cp866")
    return {
        "from": field(0, 36),
        "to": field(36, 36),
        "subject": field(72, 72),
        "dest": struct.unpack_from("<HH", data, 174),  # destination net and zone
        "dest_node": struct.unpack_from("<H", data, 166)[0],
        "attr": struct.unpack_from("<H", data, 186)[0],
        "body": data[190:],
    }


def run_main_case(work):
    node = fresh_node(work, "save")
    original = open(os.path.join(node, "Kelmo.Tbl"), "rb").read()
    areas = table_areas(os.path.join(node, "Kelmo.Tbl"))
    t = Terminal(work, "save")
    t.start(f"cd '{node}' && echo SHELL-BEFORE && '{BINARY}' -E; echo \"EXIT=$?\"; sleep 60")
    try:
        title = ("Fileecho areas list [%d] (Filters: g* a *:*/*.* u *:*/*.* d *:*/*.*)"
                 % len(areas))
        s = t.wait_for(title)
        if s is None:
            return
        rows = s.split("\n")
        check(list_names(rows) == areas[:22], "the first 22 areas in table order", s)
        check("F1 help" in rows[24] and "Enter property" in rows[24] and "ESC exit" in rows[24],
              "the status line", s)
        check("SHELL-BEFORE" not in s, "the list is on the alternate screen", s)

        # Move: the delete confirmation names the area under the bar.
        t.keys("Down", "Down", "DC")
        s = t.wait_for("Do you wish to delete area")
        check(s is not None and areas[2] in s, "Down twice selects the third area", s)
        t.keys("n")
        t.wait_for(title, gone="Do you wish")

        # Filter: downlink 2:5030/15 from the pick list.
        t.keys("F7")
        s = t.wait_for("Filter: available DOWNLINKs")
        if s is None:
            return
        picks = [r[20:58].strip() for r in s.split("\n")[5:20]]
        check(picks[0] == "*:*/*.*", "the no-filter value comes first", s)
        check("2:5030/15" in picks, "2:5030/15 is offered", s)
        if "2:5030/15" not in picks:
            return
        t.keys(*(["Down"] * picks.index("2:5030/15")), "Enter")
        s = t.wait_for("d 2:5030/15)")
        if s is None:
            return
        shown = list_names(s.split("\n"))
        check("NODELIST" in shown and "FIDONEWS" in shown and "NODEDIFF" not in shown,
              "the downlink filter narrows the list", s)
        check(("Fileecho areas list [%d]" % len(shown)) in s, "the count in the title", s)

        # Delete FIDONEWS, sending the unsubscription netmail.
        t.keys(*(["Down"] * shown.index("FIDONEWS")), "DC")
        s = t.wait_for("Do you wish to delete area")
        check(s is not None and "FIDONEWS" in s, "the confirmation names FIDONEWS", s)
        t.keys("y")
        s = t.wait_for(" Send information? ")
        check(s is not None and "Send unsubscription information for uplinks/downlinks?" in s,
              "the netmail question", s)
        t.keys("y")
        s = t.wait_for("messages written to", gone="Send information")
        check(s is not None and " Netmail " in s and "4 messages written to" in s
              and os.path.join(node, "netmail") in s and "(1.msg)" in s,
              "the netmail summary names the count, the directory and the links", s)
        check(s is not None and "HUBPASS" not in s and "d0wnl1nk" not in s,
              "no password on the screen", s)
        t.keys("Escape")
        s = t.wait_for("Fileecho areas list [%d]" % (len(shown) - 1), gone=" Netmail ")
        check(s is not None and "FIDONEWS" not in list_names(s.split("\n")),
              "FIDONEWS left the list", s)

        # Leave, saving.
        t.keys("Escape")
        s = t.wait_for(" Save changes? ")
        check(s is not None and "Fileecho list has been modified." in s, "the save question", s)
        t.keys("y")
        s = t.wait_for("EXIT=")
        if s is None:
            return
        check("EXIT=0" in s, "exit code 0", s)
        check("Done" in s, "Done after saving", s)
        check("SHELL-BEFORE" in s and "Fileecho areas list" not in s,
              "the shell screen is back", s)

        # The netmail: one message per link with a password, to FileFix, "-FIDONEWS".
        msgs = messages(node)
        check(msgs == ["1.msg", "2.msg", "3.msg", "4.msg"], "four messages: %s" % msgs)
        want = {"HUBPASS": (5020, 2, 100), "d0wnl1nk": (5020, 2, 1042),
                "spb15": (5030, 2, 15), "ozlink": (633, 3, 280)}
        got = {}
        for name in msgs:
            m = parse_msg(open(os.path.join(node, "netmail", name), "rb").read())
            got[m["subject"]] = (m["dest"][0], m["dest"][1], m["dest_node"])
            check(m["from"] == "Kelmo-Editor" and m["to"] == "FileFix", name + ": names")
            check(m["attr"] == 0x0180, name + ": attributes")
            check(m["body"].endswith(b"-FIDONEWS\r\0"), name + ": the request")
            check(b"\x01PID Kelmo-Ed for Linux\r" in m["body"], name + ": PID")
            check(b"\x01FLAGS DIR\r" in m["body"], name + ": FLAGS")
        check(got == want, "passwords and destinations: %s" % got)

        # The table without FIDONEWS, the previous one kept as the backup.
        saved = table_areas(os.path.join(node, "Kelmo.Tbl"))
        check(saved == [a for a in areas if a != "FIDONEWS"], "Kelmo.Tbl lost only FIDONEWS")
        bak = os.path.join(node, "Kelmo.Bak")
        check(os.path.exists(bak) and open(bak, "rb").read() == original,
              "Kelmo.Bak holds the previous table")
    finally:
        t.close()


def run_no_save_case(work):
    node = fresh_node(work, "nosave")
    original = open(os.path.join(node, "Kelmo.Tbl"), "rb").read()
    t = Terminal(work, "nosave")
    t.start(f"cd '{node}' && '{BINARY}' -E; echo \"EXIT=$?\"; sleep 60")
    try:
        if t.wait_for("Fileecho areas list [31]") is None:
            return
        t.keys("DC")
        s = t.wait_for("Do you wish to delete area")
        check(s is not None and "NODELIST" in s, "the first area is selected at start", s)
        t.keys("y")
        t.wait_for(" Send information? ")
        t.keys("n")
        s = t.wait_for("Fileecho areas list [30]", gone="Send information")
        # Esc at the save question stays in the list.
        t.keys("Escape")
        t.wait_for(" Save changes? ")
        t.keys("Escape")
        s = t.wait_for("Fileecho areas list [30]", gone="Save changes")
        t.keys("Escape")
        t.wait_for(" Save changes? ")
        t.keys("n")
        s = t.wait_for("EXIT=")
        if s is None:
            return
        check("EXIT=0" in s, "exit code 0 without saving", s)
        check(messages(node) == [], "no netmail after 'N'")
        check(open(os.path.join(node, "Kelmo.Tbl"), "rb").read() == original,
              "Kelmo.Tbl unchanged after 'N'")
        check(not os.path.exists(os.path.join(node, "Kelmo.Bak")), "no backup without a save")
    finally:
        t.close()


run_cases(run_main_case, run_no_save_case)
