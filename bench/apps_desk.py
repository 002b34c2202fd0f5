# The sysop's desk on a board directory of COUNT reports (1,000 by
# default): the time of quillon-apps list, show, export --csv and --json,
# each the best of RUNS (3), against grep reading the same files for one
# label. Goal: each command under 1 s.
#
#   python3 bench/apps_desk.py DOOR [COUNT [RUNS]]   (quillon-apps beside DOOR)
import os
import shutil
import subprocess
import sys
import tempfile
import time

SRC = os.environ.get("QUILLON_SRC", "@QUILLON_SOURCE_DIR@")
door = os.path.abspath(sys.argv[1])
count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
os.environ["QUILLON_BIN"] = os.path.dirname(door)
sys.path.insert(0, os.path.join(SRC, "tests", "e2e", "lib"))
import apps_fixture as F  # noqa: E402

work = tempfile.mkdtemp()
bbs, made = F.board_dir(work, F.Reports(work), count, F.rng())
apps = os.path.join(os.path.dirname(door), "quillon-apps")


def best(cmd):
    times = []
    for _ in range(runs):
        start = time.monotonic()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        times.append(time.monotonic() - start)
    print(f"{' '.join(os.path.basename(c) for c in cmd[:1] + cmd[3:])}: " + ", ".join(f"{t:.3f}" for t in times) + " s")
    return min(times)


anchor = best(["grep", "-c", "hANDLE", "-r", os.path.join(bbs, "reports")])
some = sorted(made)[count // 2][8:-4]
for args in (["list"], ["show", some], ["export", "--csv"], ["export", "--json"]):
    t = best([apps, "-d", bbs] + args)
    print(f"@row\tquillon-apps {' '.join(args[:2] if args[0] == 'export' else args[:1])}, {count} reports "
          f"(apps_desk)\t{t:.3f} s\t{anchor:.3f} s (grep -r)\t{t / anchor:.2f}\t< 1 s\t{'met' if t < 1 else 'missed'}")
shutil.rmtree(work, ignore_errors=True)
