# quillon-apps mark from many processes at once loses no decision, in a
# board directory and in a door directory, and waits while the door (or
# anyone) holds the log the way the door does while it adds a report.
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import apps_fixture as F  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller as C  # noqa: E402

MARKS = ["accepted", "rejected", "pending"]
work = tempfile.mkdtemp()
reports = F.Reports(work)
rng = F.rng()


def decisions(d):
    out = {}
    path = os.path.join(d, "decisions.txt")
    if not os.path.exists(path):
        return out
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            id_, mark, _, note = line.rstrip("\n").split("\t")
            out[id_] = (mark, note)
    return out


def marks_at_once(d, ids, rounds=3):
    """Every ID marked by its own process, all started together; answers
    what each should now be."""
    want = {}
    for r in range(rounds):
        procs = []
        for n, id_ in enumerate(ids):
            mark = MARKS[(n + r) % 3]
            want[id_] = (mark, f"round {r}, {id_}")
            procs.append(subprocess.Popen([C.binary("quillon-apps"), "-d", d, "mark", id_, mark, "round", f"{r},",
                                           id_], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE))
        for p in procs:
            _, err = p.communicate(timeout=120)
            C.check(p.returncode == 0, f"a mark failed: {err[:300]!r}")
        got = decisions(d)
        lost = [i for i in ids if got.get(i) != want[i]]
        C.check(not lost, f"round {r}: {len(lost)} of {len(ids)} decisions lost or wrong, e.g. {lost[:3]}")
    return want


def case_board():
    bbs, made = F.board_dir(os.path.join(work, "b"), reports, 40, rng)
    ids = sorted(n[8:-4] for n in made)
    marks_at_once(bbs, ids)
    rows = F.run_apps("-d", bbs, "list").stdout.decode().splitlines()
    shown = {row.split()[0]: row.split()[6] for row in rows}
    got = decisions(bbs)
    C.check(all(shown[i] == got[i][0] for i in ids), "list shows each application's mark")
    mode = os.stat(os.path.join(bbs, "decisions.txt")).st_mode & 0o777
    C.check(mode == 0o600, f"decisions.txt is the sysop's alone: {mode:o}")
    r = F.run_apps("-d", bbs, "mark", "20991231-000000-node0", "accepted", check=False)
    C.check(r.returncode == 1 and b"no application" in r.stderr, "mark: an unknown ID is refused")
    r = F.run_apps("-d", bbs, "mark", ids[0], "maybe", check=False)
    C.check(r.returncode == 2, "mark: only accepted, rejected or pending")


def door_log(d, count):
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "QUILLON.LOG"), "wb") as f:
        for _ in range(count):
            f.write(reports.make(F.random_answers(rng)))


def case_door_dir_with_the_door_writing():
    """Marks while the real door adds its report to the same log: every
    decision kept and the door's report whole at the log's end."""
    d = os.path.join(work, "door")
    door_log(d, 30)
    env = {k: v for k, v in os.environ.items() if k not in ("PCEXPRESS", "QUILLON_COM1")}
    keys = ("lastone\r" + "".join(f"{i}\r" for i in range(16))).encode()
    door = subprocess.Popen([C.binary("quillon")], cwd=d, stdin=subprocess.PIPE, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    door.stdin.write(keys)
    door.stdin.close()
    marks_at_once(d, [str(n) for n in range(1, 31)], rounds=2)
    C.check(door.wait(timeout=60) == 0, "the door ended with level 0")
    rows = F.run_apps("-d", d, "list").stdout.decode().splitlines()
    C.check(len(rows) == 31 and "LASTONE" in rows[-1], f"the door's report is the log's 31st: {rows[-1:]!r}")


def case_waits_for_the_log():
    """While another process holds QUILLON.LOG as the door does, a mark
    waits; it is written once the log is free."""
    d = os.path.join(work, "held")
    door_log(d, 2)
    log = os.path.join(d, "QUILLON.LOG")
    holder = subprocess.Popen([C.binary("share_holder"), log, "12"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    C.check(holder.stdout.readline().strip() == b"ready", "the holder has the log")
    mark = subprocess.Popen([C.binary("quillon-apps"), "-d", d, "mark", "2", "accepted", "held"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    time.sleep(1.0)
    C.check(mark.poll() is None and "2" not in decisions(d), "the mark waits while the log is held")
    holder.stdin.close()
    holder.wait(timeout=30)
    _, err = mark.communicate(timeout=30)
    C.check(mark.returncode == 0 and decisions(d).get("2") == ("accepted", "held"),
            f"the mark is written once the log is free: {err!r}")


for case in (case_board, case_door_dir_with_the_door_writing, case_waits_for_the_log):
    C.run_case(case, C.failures)
C.report(C.failures)
