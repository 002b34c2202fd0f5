# The door's folders are floors, each standing only on the ones below it:
#   platform <- comm <- term <- door <- sysop <- form
# and platform's own folders are floors of the same kind (PLATFORM_FLOORS).
# A file may include its own folder and any floor below, never one above, so
# a reader can learn the house from the bottom up. This check reads every
# include of a project header, in quotes or in angle brackets, of the six
# folders and fails on an arrow that points up or on folders that include
# each other in a circle. The virtual PC's own parts are folders of
# platform/, each behind one face header named after its folder
# (platform/devices/devices.h); code above platform, the tools and the
# benchmarks included, reads only those faces and platform/platform.h, never
# a file behind a face. It first proves itself on small planted trees, so it
# cannot pass by seeing nothing.
import os
import re
import sys
import tempfile

FLOORS = ["platform", "comm", "term", "door", "sysop", "form"]
RANK = {f: i for i, f in enumerate(FLOORS)}
# Quoted includes, and angle-bracket ones whose first folder is a floor (a
# system header such as <sys/epoll.h> is none of ours).
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
# Folders above platform, whose platform includes must be faces.
ABOVE = FLOORS[1:] + ["tools", "bench"]
# The tests of the floors above platform read the faces too; only platform's
# own tests and the fuzz targets read behind them.
ABOVE += ["tests/" + f for f in FLOORS[1:]] + ["tests/support"]
FACE = re.compile(r"^platform/(platform\.h|([a-z_]+)/\2\.h)$")
# platform's folders, bottom to top. A file at platform's root (its face)
# stands above them all.
PLATFORM_FLOORS = ["core", "devices", "bios", "host", "dos", "runtime", "boot"]
PLATFORM_RANK = {f: i for i, f in enumerate(PLATFORM_FLOORS)}
PLATFORM_TOP = len(PLATFORM_FLOORS)

# Arrows that still point up, each (file, included header). Empty when the
# floors are one-way; an entry that no longer exists is an error too, so the
# list only shrinks.
STILL_UP = set()
# The same inside platform/.
PLATFORM_STILL_UP = set()


def includes(root, folder):
    """Every (file, header) of the project includes in one top folder."""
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
                    if not m:
                        continue
                    if m.group(1) is not None:
                        found.append((rel, m.group(1)))
                    elif m.group(2).split("/")[0] in RANK and "/" in m.group(2):
                        found.append((rel, m.group(2)))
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


def platform_floor(rel):
    """The platform floor of a file under platform/, by rank."""
    parts = rel.split("/")
    return PLATFORM_RANK.get(parts[1], PLATFORM_TOP) if len(parts) > 2 else PLATFORM_TOP


def platform_arrows(root):
    """Every (file, header, from floor, to floor) between platform's folders."""
    arrows = []
    for rel, header in includes(root, "platform"):
        parts = header.split("/")
        if len(parts) > 2 and parts[0] == "platform" and parts[1] in PLATFORM_RANK:
            src = rel.split("/")[1] if len(rel.split("/")) > 2 else "platform"
            arrows.append((rel, header, src, parts[1]))
    return arrows


def past_faces(root):
    """Platform headers that code above platform includes, each (file, header, a face)."""
    seen = []
    for folder in ABOVE:
        for rel, header in includes(root, folder):
            if header.startswith("platform/"):
                seen.append((rel, header, bool(FACE.match(header))))
    return seen


def circles(arrows, floors, rank):
    """Groups of two or more folders that reach each other through includes."""
    edges = {f: set() for f in floors}
    for _, _, src, dst in arrows:
        if src != dst and src in edges:
            edges[src].add(dst)

    def reach(start):
        seen, todo = set(), [start]
        while todo:
            for n in edges[todo.pop()]:
                if n not in seen:
                    seen.add(n)
                    todo.append(n)
        return seen

    reaches = {f: reach(f) for f in floors}
    groups = set()
    for f in floors:
        group = frozenset([f] + [g for g in reaches[f] if f in reaches[g]])
        if len(group) > 1:
            groups.add(tuple(sorted(group, key=rank.get)))
    return sorted(groups)


def one_way(arrows, floors, rank, allowed, where):
    """What is wrong with one set of floors: arrows up, stale list entries, circles."""
    found = []
    up = {(rel, header) for rel, header, src, dst in arrows if rank.get(src, len(floors)) < rank[dst]}
    for rel, header in sorted(up - allowed):
        found.append(f"{rel} includes {header}, a floor above its own{where}")
    for rel, header in sorted(allowed - up):
        found.append(f"{rel} no longer includes {header}: take it off the list of arrows still up")
    for group in circles([a for a in arrows if (a[0], a[1]) not in allowed], floors, rank):
        found.append(f"folders{where} include each other in a circle: " + " <-> ".join(group))
    return found


def problems(root, allowed, platform_allowed=frozenset()):
    arrows = include_arrows(root)
    inner = platform_arrows(root)
    found = one_way(arrows, FLOORS, RANK, allowed, "")
    found += one_way(inner, PLATFORM_FLOORS, PLATFORM_RANK, set(platform_allowed), " inside platform/")
    faces = past_faces(root)
    for rel, header, face in faces:
        if not face:
            found.append(f"{rel} includes {header}, a file behind a face: include its folder's face")
    return found, len(arrows) + len(inner) + len(faces)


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
    ("a test above platform reaches behind a face",
     {"tests/sysop/s.cpp": '#include "platform/dos/dos_internal.h"\n',
      "tests/platform/p.cpp": '#include "platform/dos/dos_internal.h"\n'},
     set(), ["tests/sysop/s.cpp includes platform/dos/dos_internal.h"]),
    ("faces are let through, and platform reads its own files",
     {"term/a.cpp": '#include "platform/devices/devices.h"\n#include "platform/platform.h"\n',
      "bench/b.cpp": '#include "platform/dos/dos.h"\n',
      "platform/dos/dos.cpp": '#include "dos_internal.h"\n#include "platform/host/host_files.h"\n'},
     set(), []),
    ("system headers and other folders are not floors",
     {"door/a.cpp": '#include <vector>\n#include <sys/epoll.h>\n#include "gtest/gtest.h"\n#include "tests/t.h"\n'},
     set(), []),
    ("an angle-bracket include of a project header counts",
     {"term/a.cpp": '#include <sysop/hotkeys.h>\n', "comm/c.cpp": '# include <platform/devices/uart.h>\n'},
     set(), ["term/a.cpp includes sysop/hotkeys.h", "comm/c.cpp includes platform/devices/uart.h"]),
    ("platform's folders point down",
     {"platform/devices/u.cpp": '#include "platform/core/machine.h"\n#include "u.h"\n',
      "platform/dos/d.cpp": '#include <platform/bios/video.h>\n',
      "platform/platform.h": '#include "platform/runtime/runtime.h"\n'},
     set(), []),
    ("a platform folder reaches up, in quotes and in angle brackets",
     {"platform/core/m.cpp": '#include "platform/bios/video.h"\n',
      "platform/devices/u.cpp": '#include <platform/runtime/runtime.h>\n'},
     set(), ["platform/core/m.cpp includes platform/bios/video.h", "platform/devices/u.cpp includes platform/runtime"]),
    ("two platform folders in a circle",
     {"platform/dos/a.cpp": '#include "platform/runtime/r.h"\n', "platform/runtime/r.cpp": '#include "platform/dos/a.h"\n'},
     set(), ["platform/dos/a.cpp includes platform/runtime/r.h", "circle: dos <-> runtime"]),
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
    found, count = problems(root, STILL_UP, PLATFORM_STILL_UP)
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
