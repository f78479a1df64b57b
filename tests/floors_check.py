#!/usr/bin/python3
"""The floor check itself, run on small trees made for it: a sound tree passes, and every kind
of fault it is there for (an include that reaches up, from a source or a header, a folder that
is no floor, an include that names no floor, a parameterised suite without a name generator)
fails it with the file and line named.

    floors_check.py CHECK_SCRIPT"""

import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]
CMAKE = "set(KELMO_LAYERS console widgets browser areadb areaui main)\n"

SOUND = {
    "CMakeLists.txt": CMAKE,
    "src/console/text.h": "#pragma once\n#include <string>\n#include <sys/stat.h>\n",
    "src/console/text.cpp": '#include "console/text.h"\n',
    "src/widgets/list.h": '#pragma once\n#include "console/text.h"\n',
    "src/areadb/table.cpp": ('#include "areadb/table.h"\n#include "browser/box.h"\n'
                             '// #include "areaui/list.h" was here once\n'),
    "src/areaui/list.cpp": '#include "areadb/table.h"\n  #  include "widgets/list.h"\n',
    "src/main/main.cpp": '#include "areaui/list.h"\n#include "console/text.h"\n',
    "tests/test_cases.cpp": (
        "INSTANTIATE_TEST_SUITE_P(Lines, Cases, ::testing::Values(1, 2, 3),\n"
        "                         [](const ::testing::TestParamInfo<int>& info) {\n"
        '                           return std::string(info.param == 1 ? "one" : "more");\n'
        "                         });\n"
        "INSTANTIATE_TEST_SUITE_P(Named, Cases, ::testing::ValuesIn(All()), CaseName);\n"
        "// INSTANTIATE_TEST_SUITE_P(Old, Cases, ::testing::Values(1)) is gone\n"),
}

# Each fault: the files it changes or adds, and what the report must say.
FAULTS = [
    ("console reaches up to widgets",
     {"src/console/text.cpp": '#include "console/text.h"\n#include "widgets/list.h"\n'},
     ["src/console/text.cpp:2: console includes widgets/list.h, a floor above it"]),
    ("a header reaches up",
     {"src/areadb/table.h": '#pragma once\n\n#include "areaui/list.h"\n'},
     ["src/areadb/table.h:3: areadb includes areaui/list.h"]),
    ("areadb reaches up to main, in a subfolder",
     {"src/areadb/deep/x.cpp": '#include "main/main_sequence.h"\n'},
     ["src/areadb/deep/x.cpp:1: areadb includes main/main_sequence.h"]),
    ("a folder that is no floor",
     {"src/extra/x.cpp": '#include "console/text.h"\n'},
     ["src/extra: a folder that is not a floor"]),
    ("an include without its floor",
     {"src/widgets/menu.cpp": '#include "list.h"\n'},
     ['src/widgets/menu.cpp:1: "list.h" names no floor']),
    ("an include of no floor",
     {"src/widgets/menu.cpp": '#include "gui/list.h"\n'},
     ['src/widgets/menu.cpp:1: "gui/list.h" is in no floor']),
    ("a suite without a name generator",
     {"tests/test_more.cpp": ("\nINSTANTIATE_TEST_SUITE_P(Lines, More,\n"
                              "                         ::testing::Values(Pair{1, 2}, Pair{3, 4}));\n")},
     ["tests/test_more.cpp:2: INSTANTIATE_TEST_SUITE_P without a name generator"]),
]

failures = []


def make_tree(root, files):
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def run(root):
    r = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, check=False)
    return r.returncode, r.stdout + r.stderr


with tempfile.TemporaryDirectory() as work:
    sound = os.path.join(work, "sound")
    make_tree(sound, SOUND)
    code, out = run(sound)
    if code != 0 or out:
        failures.append("the sound tree failed (%d): %s" % (code, out))

    for i, (what, changes, said) in enumerate(FAULTS):
        root = os.path.join(work, "fault%d" % i)
        make_tree(root, {**SOUND, **changes})
        code, out = run(root)
        if code != 1:
            failures.append("%s: exit code %d, not 1: %s" % (what, code, out))
        for text in said:
            if text not in out:
                failures.append("%s: the report lacks %r: %s" % (what, text, out))
        if len(out.strip().split("\n")) != len(said):
            failures.append("%s: other faults reported too: %s" % (what, out))

    # Floors that stand beside each other: the data floor stands on base alone.
    forked = {
        "CMakeLists.txt": ("set(KELMO_LAYERS base console areadb main)\n"
                           "set(KELMO_BELOW_areadb base)\nset(KELMO_BELOW_main console areadb)\n"),
        "src/base/text.h": "#pragma once\n",
        "src/console/screen.h": '#pragma once\n#include "base/text.h"\n',
        "src/areadb/table.h": '#pragma once\n#include "base/text.h"\n',
        "src/main/main.cpp": '#include "areadb/table.h"\n#include "console/screen.h"\n',
    }
    root = os.path.join(work, "forked")
    make_tree(root, forked)
    code, out = run(root)
    if code != 0 or out:
        failures.append("the forked sound tree failed (%d): %s" % (code, out))
    make_tree(root, {"src/areadb/table.cpp": '#include "areadb/table.h"\n#include "console/screen.h"\n'})
    code, out = run(root)
    want = "src/areadb/table.cpp:2: areadb includes console/screen.h, a floor it does not stand on"
    if code != 1 or want not in out:
        failures.append("the data floor reaching the console passed (%d): %s" % (code, out))

    missing = os.path.join(work, "no-floors")
    make_tree(missing, {"CMakeLists.txt": "project(x)\n", "src/console/a.h": ""})
    code, out = run(missing)
    if code != 1 or "no set(KELMO_LAYERS" not in out:
        failures.append("a tree without its floor list passed (%d): %s" % (code, out))

for f in failures:
    print("FAIL: " + f)
sys.exit(1 if failures else 0)
