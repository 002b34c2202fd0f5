# quillon-board --record on the terminals of today and of then: a caller
# whose terminal takes UTF-8 (it answers the door's probe, reports a window
# of 100x30) and one on code page 437 that answers nothing. Each gives his
# handle, answers some fields and hangs up; played through a terminal
# emulator of his window's size, the recording ends on the screen his own
# terminal ended on. Bounded: a call past --record-max is cut there and
# goes on; recordings older than --record-keep go when the board starts.
import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import caller as C  # noqa: E402

import pyte  # noqa: E402
import board_run as B  # noqa: E402
import ways as W  # noqa: E402

check = C.check


def recording_of(board):
    line = board.wait_log(1)[0]
    check(" recording recordings/" in line, f"calls.log names the recording: {line!r}")
    return os.path.join(board.dir, line.split(" recording ")[1].split()[0])


def played(path):
    """The recording through an emulator of its header's size: its header,
    the last screen."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    header = json.loads(lines[0])
    screen = pyte.Screen(header["width"], header["height"])
    stream = pyte.Stream(screen)
    last = 0.0
    for line in lines[1:]:
        t, kind, text = json.loads(line)
        check(t >= last, f"the recording's times never go back: {t} after {last}")
        last = t
        if kind == "o":
            stream.feed(text)
    return header, list(screen.display)


def case_callers():
    # Each terminal, and the window the recording should say it has.
    for name, charset, answers, size in (("UTF-8, 100x30", "utf8", True, (100, 30)),
                                         ("code page 437, answers nothing", "cp437", False, (80, 24))):
        work = tempfile.mkdtemp()
        board = B.Board(work, nodes=2, args=["--record"])
        try:
            t = C.Caller(board.port, charset=charset, answers=answers, cols=size[0], rows=size[1] if answers else 25,
                         whole_screen=True)
            t.wait_for(b"Your handle: ")
            t.type("kelda\r\n")
            C.fill_form(t, C.ANSWERS[:6])
            t.wait_for(C.field_start(6))
            time.sleep(0.5)
            seen = t.rows_text()
            t.close()
            path = recording_of(board)
            check(oct(os.stat(path).st_mode & 0o777) == "0o600", f"{name}: the recording is 0600")
            header, screen = played(path)
            check((header["width"], header["height"]) == size,
                  f"{name}: the header's window {header}")
            diffs = [f"row {r + 1}: caller {a!r}, played {b!r}" for r, (a, b) in enumerate(zip(seen, screen))
                     if a.rstrip() != b.rstrip()]
            check(not diffs and "hANDLE: [KELDA" in "".join(screen), f"{name}: the played screen: {diffs[:4]}")
        finally:
            board.proc.terminate()
            board.proc.wait(timeout=60)


def case_rlogin():
    """A caller by RLogin, his window 100x40: the board's own line to the
    door passes the tap as a telnet caller's socket would."""
    work = tempfile.mkdtemp()
    board = B.Board(work, nodes=2, args=["--record", "--listen", "rlogin://127.0.0.1:0"])
    try:
        c = W.RloginCaller(board.ports["rlogin"], server_user="kelda")
        c.window(100, 40)
        C.fill_form(c, C.ANSWERS[:4])
        c.wait_for(C.field_start(4))
        time.sleep(0.5)
        c.close()
        header, screen = played(recording_of(board))
        check((header["width"], header["height"]) == (100, 40), f"rlogin: the header's window {header}")
        seen = C.render(bytes(c.data), cols=100, rows=40, vt=True).display
        diffs = [f"row {r + 1}: caller {a!r}, played {b!r}" for r, (a, b) in enumerate(zip(seen, screen))
                 if a.rstrip() != b.rstrip()]
        check(not diffs and "hANDLE: [KELDA" in "".join(screen), f"rlogin: the played screen: {diffs[:4]}")
        check(" via rlogin " in board.log()[0], f"rlogin: calls.log {board.log()}")
    finally:
        board.proc.terminate()
        board.proc.wait(timeout=60)


def case_record_max():
    """A title screen of 3 MB and --record-max 1: the recording stops at
    1 MB, the board says so, and the caller still gets his form."""
    work = tempfile.mkdtemp()
    board_dir = os.path.join(work, "bbs")
    os.makedirs(board_dir)
    big = b"".join(b"\x1b[0;1;3%dm%05d " % (i % 8, i) + b"\xdb" * 60 + b"\r\n" for i in range(40000))
    for n in ("DEMO.ANS", "DEMO.ASC"):
        with open(os.path.join(board_dir, n), "wb") as f:
            f.write(big)
    board = B.Board(work, nodes=1, args=["--record", "--record-max", "1"])
    try:
        for n in ("DEMO.ANS", "DEMO.ASC"):  # the Board helper copied the small ones over
            with open(os.path.join(board_dir, n), "wb") as f:
                f.write(big)
        c = board.call("kelda", timeout=120)
        c.close()
        path = recording_of(board)
        size = os.path.getsize(path)
        check(500_000 < size <= 1024 * 1024, f"the recording stops at --record-max: {size} bytes")
        check(b"reached --record-max" in board.stderr(), f"the board says so: {board.stderr()[-300:]!r}")
    finally:
        board.proc.terminate()
        board.proc.wait(timeout=60)


def case_record_keep():
    work = tempfile.mkdtemp()
    rec = os.path.join(work, "bbs", "recordings")
    os.makedirs(rec)
    now = time.time()
    files = {"20260101-000000-node0.cast": 40, "20270101-000000-node1.cast": 1, "notes.txt": 400}
    for name, days in files.items():
        p = os.path.join(rec, name)
        open(p, "w").close()
        os.utime(p, (now - days * 86400, now - days * 86400))
    board = B.Board(work, nodes=1, args=["--record", "--record-keep", "30"])
    try:
        left = sorted(os.listdir(rec))
        check(left == ["20270101-000000-node1.cast", "notes.txt"], f"--record-keep 30 leaves {left}")
    finally:
        board.proc.terminate()
        board.proc.wait(timeout=60)


for case in (case_callers, case_rlogin, case_record_max, case_record_keep):
    C.run_case(case, C.failures)
C.report(C.failures)
