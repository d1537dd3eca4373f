#!/usr/bin/env python3
"""scripts/check-layers on small trees, each with one include or one order of the folders in
src/CMakeLists.txt that keeps or breaks the layers.

Usage: tst_checklayers.py CHECK_LAYERS"""
import os
import subprocess
import sys
import tempfile

# Every case starts from this tree, which holds the layers.
BASE = ["src/platform/p.h", "src/catalog/b.h", "src/export/e.h", "src/settings/s.h"]
FOLDERS = ["platform", "bookfiles", "catalog", "session", "bookstore", "serverlink", "opds", "settings", "export",
           "mainwindow", "app", "cli"]
CMAKE = "".join(f"add_subdirectory({folder})\n" for folder in FOLDERS)

# (case, file written, its text (an include, or the folders of src/CMakeLists.txt), a file beside
# or elsewhere, expected fault or None)
CASES = [
    ("own folder", "src/catalog/a.cpp", '#include "catalog/b.h"', None, None),
    ("lower folder", "src/catalog/a.cpp", '#include "platform/p.h"', None, None),
    ("higher folder", "src/platform/p.cpp", '#include "catalog/b.h"', None,
     "src/platform/p.cpp:1: includes catalog/, a higher layer than platform/"),
    ("same layer", "src/export/e.cpp", '#include "settings/s.h"', None,
     "src/export/e.cpp:1: includes settings/, the same layer than export/"),
    ("bare, beside it", "src/catalog/a.cpp", '#include "b.h"', None, None),
    ("bare, another folder", "src/platform/p.cpp", '#include "b.h"', None,
     "src/platform/p.cpp:1: includes b.h without a folder, found only through the include paths "
     "(src/catalog/b.h)"),
    ("bare, a tool's header", "src/catalog/a.cpp", '#include "schema.h"', "tools/maker/schema.h",
     "src/catalog/a.cpp:1: includes schema.h without a folder, found only through the include paths "
     "(tools/maker/schema.h)"),
    ("bare, made by the build", "src/platform/p.cpp", '#include "tables.inc"', None, None),
    ("bare, in a build folder only", "src/platform/p.cpp", '#include "made.h"', "build/src/made.h", None),
    ("folders added out of order", "src/CMakeLists.txt", CMAKE.replace("add_subdirectory(export)\n", "")
     + "add_subdirectory(export)\n", None,
     "src/CMakeLists.txt:12: adds export/ after mainwindow/, a higher layer"),
    ("a folder not added", "src/CMakeLists.txt", CMAKE.replace("add_subdirectory(opds)\n", ""), None,
     "src/CMakeLists.txt: does not add opds/"),
]


def write(root, rel, text=""):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    script = sys.argv[1]
    failures = 0
    for case, rel, include, other, expected in CASES:
        with tempfile.TemporaryDirectory() as root:
            for header in BASE:
                write(root, header, "#pragma once\n")
            for folder in FOLDERS:
                os.makedirs(os.path.join(root, "src", folder), exist_ok=True)
            write(root, "src/CMakeLists.txt", CMAKE)
            if other:
                write(root, other, "#pragma once\n")
            write(root, rel, include + "\n")
            run = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
            lines = run.stdout.splitlines()
            if expected is None:
                ok = run.returncode == 0 and lines[-1].startswith("layers hold")
            else:
                ok = run.returncode == 1 and lines[0] == expected and len(lines) == 2
            if not ok:
                failures += 1
                print(f"FAIL {case}: exit {run.returncode}\n{run.stdout}{run.stderr}")
            else:
                print(f"PASS {case}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
