# quillon-board over 200 calls one after another on one node: every other
# caller completes the form, the rest hang up inside it. The board's
# resident memory and its open descriptors stay where they were after the
# first calls; every call is logged and every completed form reported.
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import board_run as B  # noqa: E402
import caller as C  # noqa: E402

CALLS = 200
WARM_UP = 20
# Growth allowed over the run: heap pages the allocator keeps are not a
# leak, a few hundred bytes per call would be.
RSS_SLACK_KB = 1024
# A sanitizer build keeps freed blocks in quarantine and grows its shadow
# memory as they pile up: without a quarantine its growth is the board's own.
NO_QUARANTINE = {"ASAN_OPTIONS": ":".join(
    o for o in [os.environ.get("ASAN_OPTIONS", ""), "quarantine_size_mb=0"] if o)}

failures = C.failures
check = C.check


def open_fds(pid):
    return sorted(os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd"))


def one_call(board, i):
    c = board.call(f"soak{i}")
    if i % 2 == 0:
        C.fill_form(c, C.ANSWERS)
        check(c.wait_closed(30), f"call {i}: not disconnected after the form")
    else:
        c.type("half")
        c.wait_for(b"HALF")
    c.close()
    board.wait_log(i + 1)


def soak():
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=1, env=NO_QUARANTINE)
        try:
            pid = board.proc.pid
            for i in range(WARM_UP):
                one_call(board, i)
            rss0, fds0 = C.rss_kb(pid), open_fds(pid)
            for i in range(WARM_UP, CALLS):
                one_call(board, i)
            rss1, fds1 = C.rss_kb(pid), open_fds(pid)
            print(f"board after {WARM_UP} calls: VmRSS {rss0} kB, {len(fds0)} descriptors; "
                  f"after {CALLS}: VmRSS {rss1} kB, {len(fds1)} descriptors")
            check(fds1 == fds0, f"descriptors after {WARM_UP} calls {fds0}, after {CALLS} {fds1}")
            check(rss1 - rss0 <= RSS_SLACK_KB, f"VmRSS grew from {rss0} kB to {rss1} kB")
            lines = board.log()
            levels = [line.split(" level ")[1].split()[0] if " level " in line else line for line in lines]
            check(len(lines) == CALLS, f"{len(lines)} calls logged")
            check(levels == ["0" if i % 2 == 0 else "99" for i in range(CALLS)], f"levels {levels}")
            check(len(board.reports()) == CALLS // 2, f"{len(board.reports())} reports")
            check(board.doors() == [], f"doors left: {board.doors()}")
            check(board.stop() == 0, "the board's exit code")
        finally:
            board.finish()


C.run_case(soak, failures)
C.report(failures)
