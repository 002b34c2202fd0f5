# The door's folders are floors, each standing only on the ones below it:
#   platform <- comm <- term <- door <- sysop <- form
# A file may include its own folder and any floor below, never one above, so
# a reader can learn the house from the bottom up. This check reads every
# #include "..." line of the six folders and fails on an arrow that points up
# or on folders that include each other in a circle. The virtual PC's own
# parts are folders of platform/, each behind one face header named after
# its folder (platform/devices/devices.h); code above platform, the tools and
# the benchmarks included, reads only those faces and platform/platform.h,
# never a file behind a face. It first proves itself on small planted trees,
# so it cannot pass by seeing nothing.
import os
import re
import sys
import tempfile

FLOORS = ["platform", "comm", "term", "door", "sysop", "form"]
RANK = {f: i for i, f in enumerate(FLOORS)}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
# Folders above platform, whose platform includes must be faces.
ABOVE = FLOORS[1:] + ["tools", "bench"]
FACE = re.compile(r"^platform/(platform\.h|([a-z_]+)/\2\.h)$")

# Arrows that still point up, each (file, included header). Empty when the
# floors are one-way; an entry that no longer exists is an error too, so the
# list only shrinks.
STILL_UP = set()


def includes(root, folder):
    """Every (file, header) of the quoted includes in one top folder."""
    found = []
    for dirpath, _, names in os.walk(os.path.join(root, folder)):
        for name in sorted(names):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if m:
                        found.append((rel, m.group(1)))
    return found


def include_arrows(root):
    """Every (file, header, from floor, to floor) whose header lies in a floor."""
    arrows = []
    for floor in FLOORS:
        for rel, header in includes(root, floor):
            target = header.split("/")[0] if "/" in header else floor
            if target in RANK:
                arrows.append((rel, header, floor, target))
    return arrows


def past_faces(root):
    """Platform headers that code above platform includes, each (file, header, a face)."""
    seen = []
    for folder in ABOVE:
        for rel, header in includes(root, folder):
            if header.startswith("platform/"):
                seen.append((rel, header, bool(FACE.match(header))))
    return seen


def circles(arrows):
    """Groups of two or more folders that reach each other through includes."""
    edges = {f: set() for f in FLOORS}
    for _, _, src, dst in arrows:
        if src != dst:
            edges[src].add(dst)

    def reach(start):
        seen, todo = set(), [start]
        while todo:
            for n in edges[todo.pop()]:
                if n not in seen:
                    seen.add(n)
                    todo.append(n)
        return seen

    reaches = {f: reach(f) for f in FLOORS}
    groups = set()
    for f in FLOORS:
        group = frozenset([f] + [g for g in reaches[f] if f in reaches[g]])
        if len(group) > 1:
            groups.add(tuple(sorted(group, key=RANK.get)))
    return sorted(groups)


def problems(root, allowed):
    arrows = include_arrows(root)
    found = []
    up = {(rel, header) for rel, header, src, dst in arrows if RANK[dst] > RANK[src]}
    for rel, header in sorted(up - allowed):
        found.append(f"{rel} includes {header}, a floor above its own")
    for rel, header in sorted(allowed - up):
        found.append(f"{rel} no longer includes {header}: take it off the list of arrows still up")
    for group in circles([a for a in arrows if (a[0], a[1]) not in allowed]):
        found.append("folders include each other in a circle: " + " <-> ".join(group))
    faces = past_faces(root)
    for rel, header, face in faces:
        if not face:
            found.append(f"{rel} includes {header}, a file behind a face: include its folder's face")
    return found, len(arrows) + len(faces)


# Small trees with a fault planted, and what the check must say of each.
PLANTED = [
    ("clean floors",
     {"term/a.cpp": '#include "comm/b.h"\n#include "term/a.h"\n', "comm/b.h": '#include "platform/core/core.h"\n'},
     set(), []),
    ("term reaches up to door",
     {"term/a.cpp": '#include "door/d.h"\n', "door/d.h": ""},
     set(), ["term/a.cpp includes door/d.h"]),
    ("door reaches up to sysop, spaced include",
     {"door/x/y.cpp": '  #  include "sysop/hotkeys.h"\n'},
     set(), ["door/x/y.cpp includes sysop/hotkeys.h"]),
    ("platform reaches up to form",
     {"platform/p.h": '#include "form/form.h"\n'},
     set(), ["platform/p.h includes form/form.h"]),
    ("two folders in a circle",
     {"comm/a.cpp": '#include "term/t.h"\n', "term/t.cpp": '#include "comm/a.h"\n'},
     set(), ["comm/a.cpp includes term/t.h", "circle: comm <-> term"]),
    ("a listed arrow is let through",
     {"term/a.cpp": '#include "door/d.h"\n'},
     {("term/a.cpp", "door/d.h")}, []),
    ("a listed arrow that is gone",
     {"term/a.cpp": '#include "comm/b.h"\n'},
     {("term/a.cpp", "door/d.h")}, ["no longer includes door/d.h"]),
    ("code above platform reaches behind a face",
     {"comm/a.cpp": '#include "platform/devices/uart.h"\n',
      "tools/t.cpp": '#include "platform/core/types.h"\n',
      "door/d.cpp": '#include "platform/host/terminal.h"\n#include "platform/bios/dos.h"\n'},
     set(), ["comm/a.cpp includes platform/devices/uart.h", "tools/t.cpp includes platform/core/types.h",
             "door/d.cpp includes platform/host/terminal.h", "door/d.cpp includes platform/bios/dos.h"]),
    ("faces are let through, and platform reads its own files",
     {"term/a.cpp": '#include "platform/devices/devices.h"\n#include "platform/platform.h"\n',
      "bench/b.cpp": '#include "platform/dos/dos.h"\n',
      "platform/dos/dos.cpp": '#include "dos_internal.h"\n#include "platform/host/host_files.h"\n'},
     set(), []),
    ("system headers and other folders are not floors",
     {"door/a.cpp": '#include <form/x.h>\n#include "gtest/gtest.h"\n#include "tests/t.h"\n'},
     set(), []),
]


def prove_on_planted():
    failures = []
    for name, files, allowed, expected in PLANTED:
        with tempfile.TemporaryDirectory() as root:
            for rel, text in files.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write(text)
            found, _ = problems(root, allowed)
        ok = len(found) == len(expected) and all(
            any(e in line for line in found) for e in expected)
        if not ok:
            failures.append(f"planted tree '{name}': expected {expected}, the check said {found}")
    return failures


def main():
    root = os.environ.get("QUILLON_SRC") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    if len(sys.argv) > 1:
        root = sys.argv[1]
    failures = prove_on_planted()
    found, count = problems(root, STILL_UP)
    if count == 0:
        failures.append(f"no includes found under {root}: the check read nothing")
    failures += found
    for line in failures:
        print("FAIL:", line)
    if failures:
        return 1
    print(f"include floors: {count} includes, every one points down or stays on its floor")
    return 0


if __name__ == "__main__":
    sys.exit(main())
