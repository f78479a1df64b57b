#!/usr/bin/python3
"""Checks the table of process-wide state in docs/architecture.md against the headers of src/.

A process-wide state shows in a header as an accessor without parameters that hands out a
reference (`ControlSettings& MutableSettings();`), or as a setter of a hook, sink or source the
floor below calls (`void SetOutputSink(OutputSink sink);`). Every one of them must have its row
in the table under the heading "Process-wide state" (`| `Name()` | `floor/header.h` | why |`),
and every row must name one that is there, in that header.

    check_state_table.py [ROOT]     ROOT defaults to the tree this script lives in

Prints one line per fault and exits 1 when there is any, 0 otherwise."""

import os
import re
import sys

ACCESSOR = re.compile(r"^\s*(?:const\s+)?[A-Za-z_][\w:<>, ]*?\s*&\s*([A-Za-z_]\w*)\(\s*\)\s*;")
SETTER = re.compile(r"^\s*void\s+(Set\w*(?:Hook|Hooks|Sink|Source))\(")
ROW = re.compile(r"^\|\s*`([A-Za-z_]\w*)\(\)`\s*\|\s*`([\w/.]+)`\s*\|\s*\S")


def declared(root):
    found = {}
    src = os.path.join(root, "src")
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(".h"):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src)
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = ACCESSOR.match(line) or SETTER.match(line)
                    if m:
                        found.setdefault(m.group(1), rel)
    return found


def documented(root):
    path = os.path.join(root, "docs", "architecture.md")
    rows = {}
    inside = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                inside = line.strip("# \n").lower() == "process-wide state"
                continue
            m = ROW.match(line) if inside else None
            if m:
                rows[m.group(1)] = m.group(2)
    return rows


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    have = declared(root)
    rows = documented(root)
    faults = []
    if not rows:
        faults.append("docs/architecture.md: no table under a heading \"Process-wide state\"")
    for name, header in sorted(have.items()):
        if name not in rows:
            faults.append("src/%s: %s() is process-wide state without its row in "
                          "docs/architecture.md" % (header, name))
        elif rows[name] != header:
            faults.append("docs/architecture.md: %s() is in src/%s, the table says %s"
                          % (name, header, rows[name]))
    for name, header in sorted(rows.items()):
        if name not in have:
            faults.append("docs/architecture.md: %s() (%s) is in the table but in no header"
                          % (name, header))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
