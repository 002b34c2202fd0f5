# include_floors.py run as CI runs it, on a copy of the real tree: the copy
# as it is passes, and each upward include planted in it, in quotes or in
# angle brackets, between the top floors or between platform's folders,
# makes the script fail naming the file and the header.
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.environ.get("QUILLON_SRC") or os.path.join(HERE, "..", "..")
SCRIPT = os.path.join(HERE, "include_floors.py")
FOLDERS = ["platform", "comm", "term", "door", "sysop", "form", "tools", "bench"]

# (file planted in, the line added, what the failure must name)
PLANTS = [
    ("term/text_helpers.cpp", '#include <sysop/hotkeys.h>', "term/text_helpers.cpp includes sysop/hotkeys.h"),
    ("term/text_helpers.cpp", '#include "sysop/hotkeys.h"', "term/text_helpers.cpp includes sysop/hotkeys.h"),
    ("comm/timer.cpp", '#include <form/form.h>', "comm/timer.cpp includes form/form.h"),
    ("platform/core/clock.cpp", '#include "platform/dos/dos.h"', "platform/core/clock.cpp includes platform/dos/dos.h"),
    ("platform/core/clock.cpp", '#include <platform/runtime/runtime.h>',
     "platform/core/clock.cpp includes platform/runtime/runtime.h"),
]


def run(root):
    return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "src")
        for folder in FOLDERS:
            if os.path.isdir(os.path.join(SRC, folder)):
                shutil.copytree(os.path.join(SRC, folder), os.path.join(root, folder))
        clean = run(root)
        if clean.returncode != 0:
            failures.append("the unchanged copy fails: " + clean.stdout.strip())
        for rel, line, named in PLANTS:
            path = os.path.join(root, rel)
            with open(path, encoding="utf-8") as f:
                before = f.read()
            with open(path, "w", encoding="utf-8") as f:
                f.write(line + "\n" + before)
            got = run(root)
            with open(path, "w", encoding="utf-8") as f:
                f.write(before)
            if got.returncode == 0:
                failures.append(f"{line} in {rel} passed the check")
            elif named not in got.stdout:
                failures.append(f"{line} in {rel}: the failure does not say '{named}': {got.stdout.strip()}")
    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print(f"include floors: the real tree passes, {len(PLANTS)} planted upward includes fail")
    return 0


if __name__ == "__main__":
    sys.exit(main())
