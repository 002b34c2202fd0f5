# The door on an inherited socket (QUILLON_COM1=fd:N), as a Linux BBS hands
# its caller over: tests/progs/fd_launcher accepts the connection and starts
# the door with it. A short call works as on a socket of the door's own,
# and a caller who hangs up ends it with level 99; the launcher reaps the
# door and ends with its level.
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller as C  # noqa: E402

failures = C.failures
check = C.check


def launched(work):
    return C.Door(work, program=C.binary("fd_launcher"), args=[C.binary("quillon")])


def report_line(work, n):
    """Line n of the answer report (two blank lines come first)."""
    with open(os.path.join(work, "QUILLON.NFO"), "rb") as f:
        return f.read().split(b"\r\n")[n + 1]


def door_of(launcher):
    kids = C.children_of(launcher.proc.pid)
    check(len(kids) == 1 and kids[0][1] != "Z", f"the launcher's children: {kids}")
    return kids[0][0] if kids else None


def short_call():
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work)
        launcher = launched(work)
        try:
            c = C.Caller(launcher.waiting_port())
            c.wait_for(C.field_start(0))
            door = door_of(launcher)
            # A handle and a zip code; Enter on every other field.
            answers = ["kelda", "", "", "12", ""] + [""] * 12
            C.fill_form(c, answers)
            level = launcher.wait(60)
            check(level == 0, f"short call: level {level}")
            check(c.wait_closed(10), "short call: the connection stayed open")
            check(c.agreed(C.DO, C.ECHO), "short call: no telnet on the inherited socket")
            check(b"ZVA bRiNGS" in c.stream(), "short call: no closing screen")
            check(report_line(work, 23) == b"hANDLE   : KELDA", f"short call: {report_line(work, 23)!r}")
            check(report_line(work, 26) == b"ziP cODE : 12", f"short call: {report_line(work, 26)!r}")
            check(door is None or not os.path.exists(f"/proc/{door}"), "short call: the door was not reaped")
            c.close()
        finally:
            launcher.finish()


def hang_up():
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work)
        launcher = launched(work)
        try:
            c = C.Caller(launcher.waiting_port())
            c.wait_for(C.field_start(0))
            door = door_of(launcher)
            c.type("kel")
            c.wait_for(b"KEL")
            c.close()
            level = launcher.wait(30)
            check(level == 99, f"hang-up: level {level}")
            check(b"No carrier..., Exiting with error level 99." in launcher.stdout(), "hang-up: no carrier message")
            check(door is None or not os.path.exists(f"/proc/{door}"), "hang-up: the door was not reaped")
        finally:
            launcher.finish()


for case in (short_call, hang_up):
    C.run_case(case, failures)
C.report(failures)
