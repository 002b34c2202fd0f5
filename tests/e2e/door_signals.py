# The door under a board that always sets QUILLON_COM1=tcp-listen, and a
# SIGTERM or SIGHUP at each place it waits. Help, local mode and a local
# logon never listen; a signal while it waits for its caller, for a pty's
# caller, in a field, at the More prompt or in chat ends it through the
# exit chain: error level 0, the drop file written back with the minutes
# used, the sysop's terminal as it was. The door runs on a pty as on a
# sysop's console; the caller on loopback.
import os
import pty
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller as C  # noqa: E402

# Thirty virtual seconds per real one: minutes used show in the drop file
# within seconds, while the three minutes of inactivity take six.
FAST_CLOCK = "1995-06-15T12:00:00@30"
failures = C.failures
check = C.check


def listening_ports(pid):
    """The TCP ports the process has a listening socket on."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                cols = line.split()
                if cols[3] == "0A" and cols[9] in inodes:
                    ports.add(int(cols[1].rsplit(":", 1)[1], 16))
    return ports


class ConsoleDoor(C.Door):
    """The door with a pty as the sysop's terminal (its keys and its
    screen), stderr and the screen dump in files; the rest as any door of
    the caller tests."""

    def __init__(self, work, env=None, args=()):
        self.work = work
        self.master, self.slave = pty.openpty()
        self.termios_before = termios.tcgetattr(self.slave)
        full = dict(os.environ, TERM="xterm", QUILLON_SCREEN_DUMP=os.path.join(work, "screen.txt"))
        full.update(env or {})
        self.err_path = os.path.join(work, "stderr.txt")
        self.err = open(self.err_path, "wb")
        self.proc = subprocess.Popen([C.binary("quillon")] + list(args), cwd=work, env=full, stdin=self.slave,
                                     stdout=self.slave, stderr=self.err, start_new_session=True)
        self.console = bytearray()  # what the sysop's terminal was sent
        self._drain = threading.Thread(target=self._read_screen, daemon=True)
        self._drain.start()

    def _read_screen(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.console += chunk

    def keys(self, data):
        os.write(self.master, data)

    def wait_stderr(self, text, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.proc.poll() is None:
            if text in self.stderr():
                return True
            time.sleep(0.02)
        return text in self.stderr()

    def finish(self):
        self.kill()
        self.err.close()
        os.close(self.master)
        os.close(self.slave)


def board(work, **fields):
    C.make_board(work, **fields)
    with open(os.path.join(work, "LONG.TXT"), "wb") as f:
        f.write(b"".join(b"line %d of a long text\r\n" % i for i in range(1, 101)))
    with open(os.path.join(work, "CHATSTART"), "wb") as f:
        f.write(b"Chat with the sysop begins\r\n")


def ended_through_the_exit_chain(door, name, sig, minutes_used_at_least):
    """Sends the signal and checks the end: level 0, the time used written
    back into the drop file, the terminal's settings as before."""
    t = time.monotonic()
    door.proc.send_signal(sig)
    level = door.wait(30)
    took = time.monotonic() - t
    print(f"{name}: level {level} {took * 1000:.0f} ms after {signal.Signals(sig).name}")
    check(level == 0, f"{name}: level {level}, want 0 through the exit chain")
    left = int(C.show_record(door.work)["MinutesAllowed"])
    check(left <= 60 - minutes_used_at_least, f"{name}: {left} minutes written back, want at most "
                                              f"{60 - minutes_used_at_least}")
    check(termios.tcgetattr(door.slave) == door.termios_before, f"{name}: the terminal was not restored")


# ---- each wait, a signal ----------------------------------------------------

def at_accept():
    with tempfile.TemporaryDirectory() as work:
        board(work)
        door = ConsoleDoor(work, env={"QUILLON_COM1": "tcp-listen:127.0.0.1:0", "QUILLON_CLOCK": FAST_CLOCK})
        try:
            door.waiting_port()
            time.sleep(2.5)
            ended_through_the_exit_chain(door, "accept", signal.SIGTERM, 1)
            check(b"ended by a signal" in door.stderr(), f"accept: stderr {door.stderr()!r}")
        finally:
            door.finish()


def at_pty_open():
    with tempfile.TemporaryDirectory() as work:
        board(work)
        door = ConsoleDoor(work, env={"QUILLON_COM1": "pty", "QUILLON_CLOCK": FAST_CLOCK})
        try:
            check(door.wait_stderr(b"waiting for a caller on /dev/"), f"pty: stderr {door.stderr()!r}")
            time.sleep(2.5)
            ended_through_the_exit_chain(door, "port open (pty)", signal.SIGHUP, 1)
        finally:
            door.finish()


def with_a_caller(name, sig, reach):
    """A caller on the line; `reach(door, caller)` brings the door to the
    wait."""
    with tempfile.TemporaryDirectory() as work:
        board(work, ScreenLength=24)
        door = ConsoleDoor(work, env={"QUILLON_COM1": "tcp-listen:127.0.0.1:0", "QUILLON_CLOCK": FAST_CLOCK})
        try:
            c = C.Caller(door.waiting_port())
            c.wait_for(C.field_start(0), timeout=60)
            reach(door, c)
            time.sleep(2.5)
            ended_through_the_exit_chain(door, name, sig, 1)
            check(c.wait_closed(10), f"{name}: the caller's connection stayed open")
            c.close()
        finally:
            door.finish()


def in_a_field(door, c):
    m = c.mark()
    c.type("kel")
    c.wait_for(b"KEL", start=m)


def at_the_more_prompt(door, c):
    door.keys(b"\x1bt")  # Alt-T: a file typed to the caller
    time.sleep(0.5)
    door.keys(b"LONG.TXT\r")
    c.wait_for(b"More [Y/n] >", timeout=30)


def in_chat(door, c):
    door.keys(b"\x1bc")  # Alt-C
    c.wait_for(b"Chat with the sysop begins", timeout=30)
    m = c.mark()
    c.type("hi")
    # Each key comes back in the caller's chat colour.
    c.wait_for(b"i", start=c.wait_for(b"h", start=m))


# ---- never listening ----------------------------------------------------------

def never_listens():
    port = C.free_port()
    line = {"QUILLON_COM1": f"tcp-listen:127.0.0.1:{port}"}
    with tempfile.TemporaryDirectory() as work:
        # Help: at once, on standard output.
        r = subprocess.run([C.binary("quillon"), "-?"], cwd=work, env=dict(os.environ, TERM="dumb", **line),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        check(r.returncode == 0 and b"Valid command line switches" in r.stdout,
              f"-?: level {r.returncode}, stdout {r.stdout[:200]!r}")
        check(b"waiting for a caller" not in r.stderr, f"-?: the door listened: {r.stderr!r}")
    for name, args, fields in (("-L", ["-L"], {}), ("LocalLogon=1", [], {"LocalLogon": 1})):
        with tempfile.TemporaryDirectory() as work:
            board(work, **fields)
            door = ConsoleDoor(work, env=line, args=args)
            try:
                # The form comes up on the sysop's screen, and nothing listens.
                deadline = time.monotonic() + 30
                while b"hANDLE" not in door.console and time.monotonic() < deadline and door.proc.poll() is None:
                    time.sleep(0.05)
                check(b"hANDLE" in door.console, f"{name}: the form never showed locally")
                check(listening_ports(door.proc.pid) == set(), f"{name}: the door listens")
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=5).close()
                    check(False, f"{name}: a caller could connect to a local door")
                except ConnectionRefusedError:
                    pass
                check(b"waiting for a caller" not in door.stderr(), f"{name}: {door.stderr()!r}")
                door.proc.send_signal(signal.SIGTERM)
                check(door.wait(30) == 0, f"{name}: SIGTERM did not end the local door with level 0")
                check(termios.tcgetattr(door.slave) == door.termios_before, f"{name}: terminal not restored")
            finally:
                door.finish()


C.ensure_pyte()
for case in (never_listens, at_accept, at_pty_open,
             lambda: with_a_caller("field", signal.SIGTERM, in_a_field),
             lambda: with_a_caller("More prompt", signal.SIGTERM, at_the_more_prompt),
             lambda: with_a_caller("chat", signal.SIGHUP, in_chat)):
    C.run_case(case, failures)
C.report(failures)
