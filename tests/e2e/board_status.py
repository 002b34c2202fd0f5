# quillon-board --status: each node at a glance from the file the board
# rewrites once a second. A caller in the form shows his handle, his way in,
# how long and the field he is at; one still asked for his handle shows as
# busy; the rest are free. The file is 0640 and read by another user of the
# board's group; a board that has stopped, or died, is said to be so.
import os
import re
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import caller as C  # noqa: E402
import board_run as B  # noqa: E402

check = C.check


def status(board_dir, as_user=()):
    r = subprocess.run(list(as_user) + [C.binary("quillon-board"), "--status", board_dir], capture_output=True,
                       text=True, timeout=30)
    return r.returncode, r.stdout, r.stderr


def rows(out):
    """The table's rows by node: its cells."""
    return {line.split()[0]: re.split(r"  +", line.strip()) for line in out.splitlines()[2:]}


def wait_status(board_dir, want, timeout=10):
    deadline = time.monotonic() + timeout
    while True:
        rc, out, err = status(board_dir)
        got = rows(out)
        if all(got.get(n, [""])[-1].endswith(w) or got.get(n, [""])[1:2] == [w] for n, w in want.items()) \
                or time.monotonic() > deadline:
            return rc, out, err
        time.sleep(0.2)


def case_nodes():
    work = tempfile.mkdtemp()
    board = B.Board(work, nodes=3)
    try:
        a = board.call("kelda")
        C.fill_form(a, C.ANSWERS[:2])
        a.wait_for(C.field_start(2))
        b = C.Caller(board.port)
        b.wait_for(b"Your handle: ")
        rc, out, err = wait_status(board.dir, {"0": "field 3 of 17", "1": "giving his handle", "2": "free"})
        got = rows(out)
        check(rc == 0 and out.startswith(f"quillon-board on {board.dir}, 3 nodes"), f"the heading: {out!r} {err!r}")
        n0 = got.get("0", [])
        check(n0[:4] == ["0", "busy", "kelda", "telnet"] and re.fullmatch(r"00:00:\d\d", n0[4]) and
              n0[5] == "field 3 of 17", f"node 0, in the form: {n0}")
        n1 = got.get("1", [])
        check(n1[:4] == ["1", "busy", "-", "telnet"] and n1[-1] == "giving his handle", f"node 1, at the handle: {n1}")
        check(got.get("2") == ["2", "free"], f"node 2: {got.get('2')}")
        mode = stat.S_IMODE(os.stat(os.path.join(board.dir, "status")).st_mode)
        check(mode == 0o640, f"the status file is 0640: {mode:o}")
        if os.getuid() == 0 and subprocess.run(["id", "nobody"], capture_output=True).returncode == 0:
            for d in (work, board.dir):
                os.chmod(d, 0o755)
            gid = os.stat(os.path.join(board.dir, "status")).st_gid
            rc, out, err = status(board.dir, ["setpriv", "--reuid=nobody", f"--regid={gid}", "--clear-groups"])
            check(rc == 0 and "field 3 of 17" in out, f"a user of the board's group reads it: {rc} {out!r} {err!r}")
            rc, out, err = status(board.dir, ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"])
            check(rc == 1 and "Permission denied" in err, f"a user outside the group is told why: {rc} {err!r}")
        else:
            print("skip another user's look (needs root and the user nobody)")
        a.close()
        b.close()
    finally:
        board.proc.send_signal(signal.SIGTERM)
        board.proc.wait(timeout=60)
    rc, out, err = status(board.dir)
    check(rc == 1 and "stopped at" in out, f"a board that ended says so: {rc} {out!r}")


def case_died():
    work = tempfile.mkdtemp()
    board = B.Board(work, nodes=1)
    time.sleep(1.2)
    board.proc.kill()
    board.proc.wait(timeout=30)
    time.sleep(6)
    rc, out, err = status(board.dir)
    check(rc == 1 and "it is not running" in out, f"a board that died is not running: {rc} {out!r}")
    rc, out, err = status(os.path.join(work, "nowhere"))
    check(rc == 1 and "no status in" in err, f"a directory without a board: {rc} {err!r}")


for case in (case_nodes, case_died):
    C.run_case(case, C.failures)
C.report(C.failures)
