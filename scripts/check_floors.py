#!/usr/bin/python3
"""Checks the floors of the source tree: a file in src/<floor>/ includes only its own floor and
the floors below it, every folder of src/ is a floor, and every parameterised test suite under
tests/ names its cases. The floors and their order are read from the top CMakeLists.txt
(set(KELMO_LAYERS ...)), the same list the build uses. A floor that stands on other floors
than the one before it names them in set(KELMO_BELOW_<floor> ...); it may then include only
those and what they stand on.

    check_floors.py [ROOT]     ROOT defaults to the tree this script lives in

Prints one line per fault (file:line: what) and exits 1 when there is any, 0 otherwise."""

import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".h", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
LAYERS = re.compile(r"set\(\s*KELMO_LAYERS\s+([^)]*)\)")
BELOW = re.compile(r"set\(\s*KELMO_BELOW_(\w+)((?:\s+[^)\s]+)*)\s*\)")


def read_floors(root):
    """The floors in order, and for each the floors it may include (itself among them)."""
    path = os.path.join(root, "CMakeLists.txt")
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        return None, None, "%s: cannot read: %s" % (path, e.strerror)
    match = LAYERS.search(text)
    if not match or not match.group(1).split():
        return None, None, "%s: no set(KELMO_LAYERS ...) naming the floors" % path
    floors = match.group(1).split()
    below = {m.group(1): m.group(2).split() for m in BELOW.finditer(text)}
    seen = {}
    for i, floor in enumerate(floors):
        direct = below.get(floor, floors[i - 1:i])
        for d in direct:
            if d not in seen:
                return None, None, ("%s: KELMO_BELOW_%s names %s, which is not a floor before it"
                                    % (path, floor, d))
        seen[floor] = {floor}.union(*(seen[d] for d in direct))
    return floors, seen, None


def source_files(top):
    for folder, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def read_lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().split("\n")


def check_includes(root, floors, allowed, faults):
    src = os.path.join(root, "src")
    if not os.path.isdir(src):
        faults.append("%s: no src folder" % src)
        return
    rank = {name: i for i, name in enumerate(floors)}
    for entry in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, entry)) and entry not in rank:
            faults.append("src/%s: a folder that is not a floor (add it to KELMO_LAYERS in "
                          "CMakeLists.txt, in its place)" % entry)
    for floor in floors:
        for path in source_files(os.path.join(src, floor)):
            rel = os.path.relpath(path, root)
            for number, line in enumerate(read_lines(path), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                quoted, target = m.group(1) == '"', m.group(2)
                if "/" not in target:
                    if quoted:
                        faults.append('%s:%d: "%s" names no floor; include it as "%s/%s"'
                                      % (rel, number, target, floor, target))
                    continue
                folder = target.split("/", 1)[0]
                if folder not in rank:
                    if quoted:
                        faults.append('%s:%d: "%s" is in no floor' % (rel, number, target))
                    continue
                if rank[folder] > rank[floor]:
                    faults.append("%s:%d: %s includes %s, a floor above it (order: %s)"
                                  % (rel, number, floor, target, " < ".join(floors)))
                elif folder not in allowed[floor]:
                    faults.append("%s:%d: %s includes %s, a floor it does not stand on (it "
                                  "stands on: %s)" % (rel, number, floor, target, ", ".join(
                                      f for f in floors if f in allowed[floor] and f != floor)))


def macro_arguments(text, start):
    """The top-level arguments of the macro call whose "(" is at text[start]."""
    depth = 0
    args = []
    current = []
    i = start
    quote = None
    while i < len(text):
        c = text[i]
        if quote:
            current.append(c)
            if c == "\\":
                current.append(text[i + 1] if i + 1 < len(text) else "")
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
            current.append(c)
        elif c in "([{":
            depth += 1
            if depth > 1:
                current.append(c)
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append("".join(current).strip())
                return args
            current.append(c)
        elif c == "," and depth == 1:
            args.append("".join(current).strip())
            current = []
        else:
            current.append(c)
        i += 1
    return None


def check_test_names(root, faults):
    tests = os.path.join(root, "tests")
    if not os.path.isdir(tests):
        return
    for path in source_files(tests):
        rel = os.path.relpath(path, root)
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in re.finditer(r"\bINSTANTIATE_TEST_SUITE_P\s*\(", text):
            before = text[text.rfind("\n", 0, m.start()) + 1:m.start()]
            if "//" in before or "#define" in before:
                continue
            number = text.count("\n", 0, m.start()) + 1
            args = macro_arguments(text, m.end() - 1)
            if args is None:
                faults.append("%s:%d: INSTANTIATE_TEST_SUITE_P without its closing parenthesis"
                              % (rel, number))
            elif len(args) < 4 or not args[3]:
                faults.append("%s:%d: INSTANTIATE_TEST_SUITE_P without a name generator (its "
                              "cases would be named by number, or by a dump of their bytes)"
                              % (rel, number))


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    floors, allowed, fault = read_floors(root)
    if fault:
        print(fault)
        return 1
    faults = []
    check_includes(root, floors, allowed, faults)
    check_test_names(root, faults)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
