#!/usr/bin/python3
"""The function-size check itself, run on small trees made for it: a function of 80 lines
passes, one of 81 fails with its file and name (in a source and in a header it includes), and
a source that does not compile, or a build without compile
commands, fails instead of passing unseen.

    function_size_check.py CHECK_SCRIPT"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]


def function(name, lines):
    """A function whose body spans `lines` lines from its opening to its closing brace."""
    body = "".join("  x += %d;\n" % i for i in range(lines - 2))
    return "int %s(int x) {\n%s  return x;\n}\n" % (name, body)


def run(files, with_db=True):
    with tempfile.TemporaryDirectory() as root:
        build = os.path.join(root, "build")
        os.makedirs(build)
        entries = []
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
            if path.endswith(".cpp"):
                entries.append({"directory": build, "file": full,
                                "command": "c++ -std=c++20 -I%s/src -c %s" % (root, full)})
        if with_db:
            with open(os.path.join(build, "compile_commands.json"), "w") as f:
                json.dump(entries, f)
        r = subprocess.run(["bash", CHECK, build, root], capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr


CASES = [
    # name, files, expected status, texts the output must hold
    ("eighty lines pass", {"src/a/ok.cpp": function("Fits", 80)}, 0, []),
    ("eighty-one lines fail", {"src/a/ok.cpp": function("Fits", 80),
                               "src/b/long.cpp": function("TooLong", 81)},
     1, ["src/b/long.cpp:1:", "'TooLong'", "1 finding"]),
    ("a header's function is named by its header",
     {"src/a/big.h": "#pragma once\ninline " + function("InHeader", 90),
      "src/a/user.cpp": '#include "a/big.h"\nint Use() { return InHeader(1); }\n'},
     1, ["src/a/big.h:2:", "'InHeader'"]),
    ("a source that does not compile fails",
     {"src/a/broken.cpp": "int Broken( {\n"}, 1, ["src/a/broken.cpp"]),
]


def main():
    if shutil.which("clang-tidy") is None:
        reason = "clang-tidy is missing"
        if os.environ.get("CI") == "true":
            print("FAIL: " + reason)
            return 1
        print("SKIP: " + reason)
        return 0
    failures = 0
    for name, files, status, texts in CASES:
        got, output = run(files)
        missing = [t for t in texts if t not in output]
        if got != status or missing:
            failures += 1
            print("FAIL: %s: status %d (wanted %d), missing %s\n%s" % (name, got, status,
                                                                   missing, output))
    got, output = run({"src/a/ok.cpp": function("Fits", 10)}, with_db=False)
    if got == 0 or "compile_commands.json" not in output:
        failures += 1
        print("FAIL: a build without compile commands: status %d\n%s" % (got, output))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
