# quillon-board when the host's descriptors run out. With `ulimit -n 16`
# the board says at start that it has too few for its nodes; callers beyond
# what it has room for are told the board is busy and let go, the board
# goes on, and once a caller hangs up the next one gets the form. With its
# limit lowered under it while it runs (prlimit), every accept is refused
# for want of descriptors: the reserve it keeps lets it tell each waiting
# caller the board is busy, without spinning, and when the host gives it
# room again the next caller gets the form.
import os
import resource
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import board_run as B  # noqa: E402
import caller as C  # noqa: E402

failures = C.failures
check = C.check
BUSY = b"Sorry, the board is busy. Please call again later.\r\n"


def greeting(port, source):
    """A caller's first words from the board: asked his handle, or told
    it is busy (and then disconnected)."""
    c = C.Caller(port, source=source)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        seen = c.stream()
        if b"Your handle: " in seen or BUSY in seen:
            return c, b"Your handle: " in seen
        time.sleep(0.02)
    raise TimeoutError(f"from {source}: neither asked nor told: {c.stream()!r}")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def low_ulimit():
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=10, nofile=16)
        try:
            check(b"the host lets the board open 16 descriptors" in board.stderr(),
                  f"ulimit: nothing said at start: {board.stderr()!r}")
            admitted, turned_away = [], []
            for i in range(10):
                c, asked = greeting(board.port, f"127.0.1.{i + 1}")
                if not asked:
                    turned_away.append(c)
                    break
                c.type(f"in{i}\r\n")
                c.send(B.SKIP_TITLE)
                c.wait_for(C.field_start(0))
                admitted.append(c)
            if not check(turned_away and 2 <= len(admitted) < 10,
                         f"ulimit: {len(admitted)} callers let in of 10 nodes with 16 descriptors"):
                return
            for i in range(4):
                c, asked = greeting(board.port, f"127.0.2.{i + 1}")
                check(not asked, f"ulimit: caller {i} beyond the room was asked his handle")
                turned_away.append(c)
            for c in turned_away:
                check(c.wait_closed(10), "ulimit: a caller told busy was not disconnected")
                c.close()
            check(board.proc.poll() is None, "ulimit: the board ended")
            busy = [line for line in board.log() if "refused: board busy (no descriptor free)" in line]
            check(len(busy) == 5, f"ulimit: calls.log {board.log()}")
            # A caller hangs up: his room is the next caller's.
            logged = len(board.log())
            admitted.pop().close()
            board.wait_log(logged + 1)
            nxt = board.call("next", source="127.0.3.1")
            nxt.close()
            for c in admitted:
                c.close()
        finally:
            board.finish()


def limit_lowered_while_running():
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=10)
        try:
            callers = [board.call(f"in{i}", source=f"127.0.4.{i + 1}") for i in range(2)]
            pid = board.proc.pid
            in_use = len(os.listdir(f"/proc/{pid}/fd"))
            # Every descriptor the board may have is open: its reserve too.
            _, hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)
            resource.prlimit(pid, resource.RLIMIT_NOFILE, (in_use, hard))
            before = cpu_seconds(pid)
            told = []
            for i in range(5):
                c, asked = greeting(board.port, f"127.0.5.{i + 1}")
                check(not asked, f"prlimit: caller {i} was let in with no descriptor free")
                told.append(c)
            for c in told:
                check(c.wait_closed(10), "prlimit: a caller told busy was not disconnected")
                c.close()
            time.sleep(1)
            spent = cpu_seconds(pid) - before
            check(spent < 0.5, f"prlimit: the board spent {spent:.2f} s of CPU turning 5 callers away")
            check(board.proc.poll() is None, "prlimit: the board ended")
            busy = [line for line in board.log() if "refused: board busy (no descriptor free)" in line]
            check(len(busy) == 5, f"prlimit: calls.log {board.log()}")
            resource.prlimit(pid, resource.RLIMIT_NOFILE, (min(1024, hard), hard))
            again = board.call("again", source="127.0.6.1")
            again.close()
            for c in callers:
                c.close()
        finally:
            board.finish()


for case in (low_ulimit, limit_lowered_while_running):
    C.run_case(case, failures)
C.report(failures)
