# The door under a board of today, which names its drop file in
# QUILLON_DROPFILE.
# - DOOR32.SYS on a socket: this script plays the board. It accepts a
#   telnet caller, negotiates with him as a board does, writes door32.sys
#   with comm type 2 and the socket's number and starts the door with the
#   socket inherited. The caller fills the form; the door offers nothing
#   again, the answer file is the one a local run writes, the level is 0,
#   and the connection is still the board's when the door has ended.
# - DOOR.SYS of 52 lines naming COM1: with QUILLON_COM1=tcp-listen: a call
#   through it; the time left comes back on lines 18 and 19 and every other
#   byte of the file stays as the board wrote it.
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller as C  # noqa: E402

failures = C.failures
check = C.check


def door_env(work, dropfile, **extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLON_")}
    env.update({"TERM": "dumb", "QUILLON_DROPFILE": os.path.join(work, dropfile)})
    env.update(extra)
    return env


def wait_until(cond, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if cond():
            return True
        time.sleep(0.02)
    return False


def door32_socket():
    with tempfile.TemporaryDirectory() as work:
        board = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        board.bind(("127.0.0.1", 0))
        board.listen(1)
        c = C.Caller(board.getsockname()[1])
        conn, _ = board.accept()
        board.close()
        door = None
        try:
            # The board's own negotiation, answered before the door starts.
            conn.sendall(bytes([C.IAC, C.WILL, C.ECHO, C.IAC, C.WILL, C.SGA, C.IAC, C.DO, C.SGA,
                                C.IAC, C.WILL, C.BINARY, C.IAC, C.DO, C.BINARY]))
            check(wait_until(lambda: c.agreed(C.DO, C.ECHO) and c.agreed(C.WILL, C.BINARY)),
                  "the caller never agreed with the board")
            conn.settimeout(5)
            conn.recv(100)  # his answers
            conn.settimeout(None)
            negotiated = len(c.negotiation)

            fd = conn.fileno()
            lines = ["2", str(fd), "115200", "Test Board 1.0", "1", "Kelda Moss", "KELDA", "50", "60", "1", "1"]
            with open(os.path.join(work, "door32.sys"), "w", newline="") as f:
                f.write("".join(line + "\r\n" for line in lines))
            before = open(os.path.join(work, "door32.sys"), "rb").read()
            out = open(os.path.join(work, "out.txt"), "wb")
            door = subprocess.Popen([C.binary("quillon")], cwd=work, env=door_env(work, "door32.sys"),
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                    pass_fds=(fd,))
            C.fill_form(c, C.ANSWERS)
            level = door.wait(60)
            out.close()
            check(level == 0, f"door32: level {level}: {open(os.path.join(work, 'out.txt'), 'rb').read()[-300:]!r}")
            check(len(c.negotiation) == negotiated,
                  f"door32: the door negotiated again: {c.negotiation[negotiated:]}")
            c.wait_for(b"ZVA bRiNGS", timeout=10)
            with open(os.path.join(work, "QUILLON.NFO"), "rb") as f:
                check(f.read() == C.local_answer_file(C.ANSWERS), "door32: QUILLON.NFO differs from a local run's")
            check(open(os.path.join(work, "door32.sys"), "rb").read() == before, "door32: door32.sys was changed")
            # The door has let the line go; the caller is still the board's.
            mark = c.mark()
            conn.sendall(b"back at the board\r\n")
            c.wait_for(b"back at the board", timeout=10, start=mark)
            check(not c.closed, "door32: the connection was closed under the board")
        finally:
            if door and door.poll() is None:
                door.kill()
                door.wait()
            conn.close()
            c.close()


def door_sys_lines(minutes):
    lines = ["N"] * 52
    lines[0:5] = ["COM1:", "38400", "8", "1", "38400"]
    lines[9:12] = ["Kelda Moss", "Zorvania, ZV", "555-0101"]
    lines[14] = "110"
    lines[17:21] = [str(minutes * 60), str(minutes), "GR", "24"]
    lines[34:36] = ["The Sysop", "KELDA"]
    return lines


def door_sys_tcp_listen():
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "DOOR.SYS")
        with open(path, "wb") as f:
            f.write(b"".join(line.encode() + b"\r\n" for line in door_sys_lines(126)))
        # A clock four times as fast, twenty seconds before the minute: the
        # door starts before it and the call takes whole minutes off.
        door = C.Door(work, env={"QUILLON_DROPFILE": path, "QUILLON_CLOCK": "2026-12-24T20:00:40@4"})
        try:
            c = C.Caller(door.waiting_port())
            # A caller as fast as loopback may finish inside the first
            # minute: six real seconds are 24 on the door's clock, past it.
            time.sleep(6.0)
            C.fill_form(c, C.ANSWERS)
            level = door.wait(60)
            check(level == 0, f"door.sys: level {level}: {door.stderr()[-300:]!r}")
            check(c.wait_closed(10), "door.sys: the door did not close its own connection")
            check(os.path.exists(os.path.join(work, "QUILLON.NFO")), "door.sys: no answer file")
            after = open(path, "rb").read().split(b"\r\n")
            before = [line.encode() for line in door_sys_lines(126)] + [b""]
            check(len(after) == len(before), f"door.sys: {len(after)} pieces after the call")
            minutes = int(after[18]) if after[18].isdigit() else -1
            check(0 < minutes < 126, f"door.sys: minutes left {after[18]!r}")
            check(after[17] == str(minutes * 60).encode(), f"door.sys: seconds left {after[17]!r}")
            changed = [i + 1 for i, (a, b) in enumerate(zip(after, before)) if a != b and i not in (17, 18)]
            check(not changed, f"door.sys: lines {changed} changed")
            c.close()
        finally:
            door.finish()


for case in (door32_socket, door_sys_tcp_listen):
    C.run_case(case, failures)
C.report(failures)
