# What the board relies on when a file is not as the door would like it:
# a PCEDOOR.DA0 longer than its record serves the call and keeps every byte
# after the record; a drop file that cannot be written back leaves the
# call's level (99 for a caller who hung up); a QUILLON.LOG that cannot be
# written costs the caller nothing; a QUILLON.NFO the door may not write is
# named on stderr; a DOOR32.SYS of a board that carries the caller on the
# door's stdin and stdout (comm type 2, handle -1) gives him the form with
# no telnet offered, and his hang-up (SIGHUP) is carrier lost. The real
# binary, a telnet caller on loopback or a socketpair as the board's stdio.
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller as C  # noqa: E402

failures = C.failures
check = C.check
RECORD = 1704


def read(work, name):
    with open(os.path.join(work, name), "rb") as f:
        return f.read()


def grow_record(work, extra):
    """PCEDOOR.DA0 with `extra` board bytes after its record."""
    path = os.path.join(work, "PCEDOOR.DA0")
    with open(path, "ab") as f:
        f.write(extra)
    return read(work, "PCEDOOR.DA0")


# Two virtual minutes per real second: the minutes used show in the record.
FAST_CLOCK = {"QUILLON_CLOCK": "1995-06-15T12:00:00@120"}


def call_through_the_form(work, answers=C.ANSWERS, env=None):
    """A telnet caller who fills the form; answers the door's level, the
    caller's stream and stderr."""
    door = C.Door(work, env=env)
    try:
        c = C.Caller(door.waiting_port())
        if env:
            time.sleep(1)  # two minutes of the call used, less than its inactivity limit
        C.fill_form(c, answers)
        c.wait_for(b"ZVA bRiNGS yOU", timeout=30)
        level = door.wait(30)
        c.close()
        return level, c.stream(), door.stderr()
    finally:
        door.finish()


def longer_drop_file():
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work)
        tail = bytes(random.Random(3408).randrange(256) for _ in range(RECORD))
        before = grow_record(work, tail)
        level, stream, err = call_through_the_form(work, env=FAST_CLOCK)
        after = read(work, "PCEDOOR.DA0")
        check(level == 0, f"3408-byte PCEDOOR.DA0: level {level}, stderr {err!r}")
        check(b"not read" not in err, f"3408-byte PCEDOOR.DA0 refused: {err!r}")
        check(len(after) == 2 * RECORD, f"3408-byte PCEDOOR.DA0 came back {len(after)} bytes")
        check(after[RECORD:] == tail, "bytes 1704-3407 of PCEDOOR.DA0 changed")
        check(after[:RECORD] != before[:RECORD], "the record was not written back (the minutes left)")
        check(int(C.show_record(work)["MinutesAllowed"]) < 60, "the record's minutes are not the time left")


def hang_up_with_an_unwritable_drop_file():
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work)
        door = C.Door(work)
        try:
            c = C.Caller(door.waiting_port())
            c.wait_for(C.field_start(0), timeout=30)
            before = read(work, "PCEDOOR.DA0")
            # Write bits off: not the door's to write, for root as well.
            os.chmod(os.path.join(work, "PCEDOOR.DA0"), 0o444)
            c.close()
            level = door.wait(30)
            err = door.stderr()
        finally:
            door.finish()
        check(level == 99, f"hang-up, PCEDOOR.DA0 unwritable: level {level}, want 99; stderr {err!r}")
        check(b"PCEDOOR.DA0" in err and b"not written back" in err, f"the failure is not named: {err!r}")
        check(read(work, "PCEDOOR.DA0") == before, "the unwritable PCEDOOR.DA0 was changed")


def log_that_is_a_directory():
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work)
        os.mkdir(os.path.join(work, "QUILLON.LOG"))
        level, stream, err = call_through_the_form(work)
        check(level == 0, f"QUILLON.LOG a directory: level {level}, stderr {err!r}")
        check(b"ZVA bRiNGS yOU" in stream, "QUILLON.LOG a directory: no closing screen")
        check(b"DOS ERROR" not in stream and b"runtime error" not in stream,
              "QUILLON.LOG a directory: the caller was shown the error trap")
        check(b"QUILLON.LOG could not take this report" in err, f"the log's failure is not named: {err!r}")
        nfo = read(work, "QUILLON.NFO")
        lines = nfo.split(b"\r\n")
        check(nfo.startswith(b" \r\n \r\n") and len(lines) == 62 and lines[-1] == b"",
              f"QUILLON.NFO is not the whole report: {len(nfo)} bytes, {len(lines)} pieces")
        check(b"hANDLE   : KELDA\r\n" in nfo and b"ZVA  : ZVA\r\n" in nfo, "QUILLON.NFO lacks the answers")


def answer_file_behind_another_users_link():
    with tempfile.TemporaryDirectory() as work:
        victim = os.path.join(work, "victim")
        with open(victim, "wb") as f:
            f.write(b"keep")
        link = os.path.join(work, "QUILLON.NFO")
        os.symlink(victim, link)
        other = 65534 if os.geteuid() != 65534 else 65533
        try:
            os.lchown(link, other, other)
        except PermissionError:
            print("answer file link: cannot give a link to another user; case skipped")
            return
        keys = b"\r" * 17
        r = subprocess.run([C.binary("quillon")], cwd=work, input=keys, capture_output=True, timeout=60,
                           env=dict(os.environ, TERM="dumb"))
        check(b"QUILLON.NFO could not be written: File access denied" in r.stderr,
              f"another user's link at QUILLON.NFO: stderr {r.stderr!r}")
        check(read(work, "victim") == b"keep", "the link's target was written")


def stdio_board_door32(socket_kind):
    """The board's end of the door's stdin and stdout is `board`; the door
    reads DOOR32.SYS comm type 2, handle -1, with QUILLON_COM1=stdio."""
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "door32.sys")
        with open(path, "w", newline="") as f:
            f.write("".join(x + "\r\n" for x in ["2", "-1", "115200", "ZORVANIA BBS", "1", "Kelda Zorvan", "kelda",
                                                 "100", "546", "1", "1"]))
        board, door_end = socket.socketpair() if socket_kind else (None, None)
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLON_")}
        env.update({"QUILLON_DROPFILE": path, "QUILLON_COM1": "stdio", "TERM": "dumb"})
        err_path = os.path.join(work, "stderr.txt")
        with open(err_path, "wb") as err:
            p = subprocess.Popen([C.binary("quillon")], cwd=work, env=env, stdin=door_end, stdout=door_end,
                                 stderr=err)
        door_end.close()
        try:
            got = bytearray()
            board.settimeout(0.2)
            want = C.field_start(0)
            deadline = time.monotonic() + 30
            while want not in got and time.monotonic() < deadline and p.poll() is None:
                try:
                    chunk = board.recv(65536)
                except socket.timeout:
                    continue
                if not chunk:
                    break
                got += chunk
            check(want in got, f"stdio DOOR32.SYS, handle -1: no form; level {p.poll()}, "
                               f"stderr {read(work, 'stderr.txt')!r}")
            offers = [bytes([255, verb]) for verb in (251, 252, 253, 254)]
            check(not any(o in got for o in offers), f"stdio DOOR32.SYS comm type 2: telnet offered: {got[:60]!r}")
            # The caller types, then drops: the board sends SIGHUP.
            board.sendall(b"kel")
            time.sleep(0.5)
            p.send_signal(signal.SIGHUP)
            level = p.wait(30)
            check(level == 99, f"SIGHUP in the form on a stdio line: level {level}, want 99")
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            board.close()


def handle_minus_one_without_a_line():
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "door32.sys")
        with open(path, "w", newline="") as f:
            f.write("".join(x + "\r\n" for x in ["2", "-1", "115200", "B", "1", "K", "k", "100", "546", "1", "1"]))
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLON_")}
        env.update({"QUILLON_DROPFILE": path, "TERM": "dumb"})
        r = subprocess.run([C.binary("quillon")], cwd=work, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30)
        check(r.returncode == 2, f"handle -1 without QUILLON_COM1: level {r.returncode}")
        check(b"line 2 (comm or socket handle) is \"-1\"" in r.stderr and b"set QUILLON_COM1" in r.stderr,
              f"handle -1 without QUILLON_COM1: stderr {r.stderr!r}")
        check(r.stderr.count(b"quillon:") == 1 and b"PCEDOOR" not in r.stderr,
              f"handle -1: more than the one message: {r.stderr!r}")
        check(not os.path.exists(os.path.join(work, "PCEDOOR.DA0")), "a PCEDOOR.DA0 was written")


def port_that_cannot_open():
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work, ComPort=2)  # COM2 has no UART: nothing maps it
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLON_")}
        env["TERM"] = "dumb"
        r = subprocess.run([C.binary("quillon")], cwd=work, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30)
        check(r.returncode not in (0, 1, 2, 99), f"unmapped port: level {r.returncode}")
        check(b"Failed to open port..." in r.stderr and b"Error code: %d" % r.returncode in r.stderr,
              f"unmapped port: stderr {r.stderr!r}")


for case in (longer_drop_file, hang_up_with_an_unwritable_drop_file, log_that_is_a_directory,
             answer_file_behind_another_users_link, lambda: stdio_board_door32(True),
             handle_minus_one_without_a_line, port_that_cannot_open):
    C.run_case(case, failures)
C.report(failures)
