# quillon-board's four ways in together: ten callers at once, by telnet,
# SSH, RLogin and the browser's WebSocket (typed, and one pasting), every
# report equal to golden/board_report.nfo byte for byte; a caller who
# never reads, on each way, leaves the board's and the door's memory
# bounded; a window change during the
# call reaches the door as NAWS on each way; --per-address counts calls
# whatever their way; a door's last words reach a caller whose keys meet
# its hang-up. Measured figures are printed.
import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import board_run as B  # noqa: E402
import caller as C  # noqa: E402
import ways as W  # noqa: E402

check = C.check
RSS_BOUND_KB = 16 * 1024

if not W.have("ssh", "rlogin", "tmux"):
    print("SKIPPED: ssh, rlogin or tmux is not installed (scripts/deps.sh installs them)")
    sys.exit(77)

ALL_WAYS = ["--listen", "127.0.0.1:0", "--listen", "ssh://127.0.0.1:0", "--listen", "rlogin://127.0.0.1:0",
            "--listen", "ws://127.0.0.1:0"]


def sanitized(pid):
    with open(f"/proc/{pid}/maps") as f:
        return "libasan" in f.read()


def ten_at_once():
    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home")
        os.makedirs(home)
        board = B.Board(work, nodes=10, args=ALL_WAYS)
        tmux = W.Tmux(work)
        try:
            expected = W.golden_report()
            ways = ["telnet"] * 3 + ["ssh"] * 3 + ["rlogin"] * 2 + ["ws"] * 2
            errors = []

            def call(i, way):
                handle = f"caller{i}"
                try:
                    if way == "telnet":
                        c = board.call(handle)
                    elif way == "rlogin" and i % 2:
                        c = W.RloginCaller(board.ports["rlogin"], server_user=handle)
                    elif way == "ws":
                        c = W.WsCaller(board.ports["ws"])
                        c.wait_for(b"Your handle: ")
                        c.type(handle + "\r")
                    else:
                        cmd = (W.ssh_command(board.ports["ssh"], handle, home) if way == "ssh"
                               else f"rlogin -l {handle} -p {board.ports['rlogin']} 127.0.0.1")
                        tmux.start(handle, cmd)
                        tmux.fill_form(handle, C.ANSWERS)
                        tmux.shows(handle, "CLIENT-ENDED", timeout=60)
                        return
                    if way == "ws" and i % 2:
                        # A paste: each answer and its Enter in one frame.
                        for k, text in enumerate(C.ANSWERS):
                            c.wait_for(C.field_start(k))
                            c.send((text + "\r").encode())
                    else:
                        C.fill_form(c, C.ANSWERS)
                    if not c.wait_closed(60):
                        errors.append(f"{handle} ({way}): not disconnected after the form")
                    c.close()
                except Exception as e:  # noqa: BLE001
                    errors.append(f"{handle} ({way}): {e}")

            C.at_once(call, [(i, way) for i, way in enumerate(ways)], 180)
            check(not errors, f"ten at once: {errors}")
            lines = board.wait_log(10, timeout=60)
            for i, way in enumerate(ways):
                mine = [line for line in lines if f'handle "caller{i}" ' in line]
                check(len(mine) == 1 and " level 0 " in mine[0] and mine[0].endswith(f"via {way} from 127.0.0.1"),
                      f"caller{i} ({way}): calls.log {mine}")
            names = board.reports()
            check(len(names) == 10, f"ten at once: {len(names)} reports")
            for name in names:
                check(board.report(name) == expected, f"ten at once: {name} differs from the golden one:\n"
                      f"{W.report_diff(expected, board.report(name))}")
        finally:
            tmux.finish()
            board.finish()


class SshPipeCaller:
    """OpenSSH's client with its output into a pipe read only until the
    form shows, then never again: the client stops taking the board's
    bytes once the pipe is full, and still sends keys."""

    def __init__(self, port, home):
        kh = os.path.join(home, "known_hosts")
        self.proc = subprocess.Popen(
            ["ssh", "-tt", "-F", "/dev/null", "-o", "StrictHostKeyChecking=no", "-o", f"UserKnownHostsFile={kh}",
             "-o", "LogLevel=ERROR", "-p", str(port), "kelda@127.0.0.1"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=dict(os.environ, HOME=home))

    def wait_for(self, pattern, timeout=30):
        got = b""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while pattern not in got:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise TimeoutError(f"ssh: no {pattern!r}; got {got[-200:]!r}")
            chunk = os.read(fd, 65536)
            if not chunk:
                raise TimeoutError(f"ssh: closed before {pattern!r}")
            got += chunk

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def close(self):
        self.proc.kill()
        self.proc.wait()


def never_reads():
    """Keys that echo (a letter and its rub-out) as fast as the way takes
    them, for 6 s each way, from a caller who reads nothing."""
    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home")
        os.makedirs(home)
        # A sanitizer build keeps what is freed in quarantine: held small,
        # and its start measured afresh for each way, the bound is the board's.
        asan = os.environ.get("ASAN_OPTIONS", "")
        board = B.Board(work, nodes=4, args=ALL_WAYS,
                        env={"ASAN_OPTIONS": (asan + ":" if asan else "") + "quarantine_size_mb=1"})
        try:
            for way in ("telnet", "ssh", "rlogin", "ws"):
                board_bound = RSS_BOUND_KB + (C.rss_kb(board.proc.pid) if sanitized(board.proc.pid) else 0)
                before = len(board.log())
                if way == "telnet":
                    c = board.call("kelda")
                elif way == "rlogin":
                    c = W.RloginCaller(board.ports["rlogin"], rcvbuf=4096)
                elif way == "ws":
                    c = W.WsCaller(board.ports["ws"], rcvbuf=4096)
                    c.wait_for(b"Your handle: ")
                    c.type("kelda\r")
                else:
                    c = SshPipeCaller(board.ports["ssh"], home)
                c.wait_for(C.field_start(0))
                if way != "ssh":
                    c.stop_reading()
                deadline = time.monotonic() + 20
                while not board.doors() and time.monotonic() < deadline:
                    time.sleep(0.05)
                (door,) = board.doors()
                door_bound = RSS_BOUND_KB + (C.rss_kb(door) if sanitized(door) else 0)
                most_board = most_door = 0
                flood = b"a\x7f" * 2048
                sent = 0
                stop = time.monotonic() + 6
                sender_done = threading.Event()

                def send():
                    nonlocal sent
                    try:
                        while time.monotonic() < stop:
                            c.send(flood)
                            sent += len(flood)
                    except (OSError, ValueError):
                        pass
                    sender_done.set()

                # The sender blocks once the board stops reading him: that
                # is the bound working; the figures are taken meanwhile.
                threading.Thread(target=send, daemon=True).start()
                while time.monotonic() < stop:
                    most_board = max(most_board, C.rss_kb(board.proc.pid))
                    most_door = max(most_door, C.rss_kb(door))
                    time.sleep(0.1)
                print(f"{way} caller who never reads: {sent} bytes of keys sent in 6 s, most VmRSS: board "
                      f"{most_board} kB, door {most_door} kB")
                check(most_board < board_bound, f"{way}: the board's VmRSS reached {most_board} kB")
                check(most_door < door_bound, f"{way}: the door's VmRSS reached {most_door} kB")
                c.close()
                lines = board.wait_log(before + 1, timeout=60)
                check(" level 99 " in lines[-1] and f"via {way} " in lines[-1], f"{way}: {lines[-1]}")
        finally:
            board.finish()


def sizes(got):
    return [g for g in got if re.fullmatch(r"\d+x\d+", g)]


def window_changes():
    """The stand-in door logs the NAWS reports it gets: the caller's size
    at the start, then the new one after he changes it during the call."""
    door = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib", "naws_door.py")
    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home")
        os.makedirs(home)
        board = B.Board(work, nodes=3, args=ALL_WAYS + ["--door", door])
        tmux = W.Tmux(work)
        try:
            def naws(node, lines, timeout=20):
                path = os.path.join(board.dir, "nodes", str(node), "naws.log")
                deadline = time.monotonic() + timeout
                got = []
                while time.monotonic() < deadline:
                    if os.path.exists(path):
                        with open(path) as f:
                            got = f.read().split("\n")[:-1]
                        if len([g for g in got if not g.startswith("TTYPE")]) >= lines:
                            break
                    time.sleep(0.1)
                return got

            tmux.start("ssh", W.ssh_command(board.ports["ssh"], "kelda", home), columns=100, rows=30)
            tmux.shows("ssh", "ready 100x30")
            tmux.resize("ssh", 120, 40)
            tmux.shows("ssh", "ready 120x40")
            got = naws(0, 2)
            check(sizes(got)[-2:] == ["100x30", "120x40"] and
                  any(g.startswith("TTYPE ") and len(g) > 6 for g in got), f"ssh: the door got {got}")

            tmux.start("rlogin", f"rlogin -l kelda -p {board.ports['rlogin']} 127.0.0.1", columns=90, rows=28)
            tmux.shows("rlogin", "ready 90x28")
            tmux.resize("rlogin", 110, 35)
            tmux.shows("rlogin", "ready 110x35")
            got = naws(1, 2)
            check(sizes(got)[-2:] == ["90x28", "110x35"], f"rlogin: the door got {got}")

            c = W.WsCaller(board.ports["ws"], columns=81, rows=26)
            c.wait_for(b"Your handle: ")
            c.type("kelda\r")
            c.wait_for(b"ready 81x26")
            c.window(132, 50)
            c.wait_for(b"ready 132x50")
            got = naws(2, 2)
            check(sizes(got)[-2:] == ["81x26", "132x50"], f"ws: the door got {got}")
            c.type("q")
            check(c.wait_closed(20), "ws: not disconnected after the door's end")
            c.close()
        finally:
            tmux.finish()
            board.finish()


def per_address():
    """Two calls from one address at most, whichever way they came; a
    third is refused and logged, one from another address is taken."""
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=4, args=ALL_WAYS + ["--per-address", "2", "--rlogin-allow", "127.0.0.1,127.0.0.2"])
        try:
            first = board.call("one")
            second = W.WsCaller(board.ports["ws"])
            second.wait_for(b"Your handle: ")
            third = W.RloginCaller(board.ports["rlogin"], server_user="three")
            check(third.wait_closed(5) and not third.stream(), f"a third call: not refused: {third.stream()!r}")
            third.close()
            fourth = C.Caller(board.ports["telnet"])
            fourth.wait_for(b"Sorry, already 2 calls from this address. Please call again later.\r\n")
            check(fourth.wait_closed(5), "a fourth call: not disconnected")
            fourth.close()
            other = W.RloginCaller(board.ports["rlogin"], server_user="other", bind="127.0.0.2")
            other.wait_for(C.field_start(0))
            refused = [line for line in board.log() if "refused: already 2 calls from this address" in line]
            check(len(refused) == 2 and refused[0].endswith("via rlogin from 127.0.0.1") and
                  refused[1].endswith("via telnet from 127.0.0.1"), f"per address: log {board.log()}")
            for c in (first, second, other):
                c.close()
        finally:
            board.finish()


def unacknowledged(sock):
    """Bytes a TCP socket has sent or holds that its peer has not yet
    acknowledged."""
    return struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0" * 4))[0]


def last_words():
    """A door's last words reach the caller even when his keys meet its
    end: the board is stopped while the stand-in door says them, shuts
    its line and ends, and a key of his arrives; on both ways the tests
    drive by hand."""
    door = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib", "last_words_door.py")
    for way in ("rlogin", "ws"):
        with tempfile.TemporaryDirectory() as work:
            board = B.Board(work, nodes=1, args=ALL_WAYS + ["--door", door])
            node = os.path.join(board.dir, "nodes", "0")
            try:
                if way == "rlogin":
                    c = W.RloginCaller(board.ports["rlogin"])
                else:
                    c = W.WsCaller(board.ports["ws"])
                    c.wait_for(b"Your handle: ")
                    c.type("kelda\r")
                c.wait_for(b"ready")
                c.type("q")
                deadline = time.monotonic() + 20
                while not os.path.exists(os.path.join(node, "q.seen")) and time.monotonic() < deadline:
                    time.sleep(0.02)
                os.kill(board.proc.pid, signal.SIGSTOP)
                try:
                    open(os.path.join(node, "go"), "w").close()
                    # The door has ended once it waits, a zombie, for the
                    # stopped board to reap it.
                    deadline = time.monotonic() + 20
                    while ([state for _, state in C.children_of(board.proc.pid)] != ["Z"] and
                           time.monotonic() < deadline):
                        time.sleep(0.02)
                    c.type("x")
                    # Until the board's host has taken the key (acknowledged
                    # it), whatever his client still holds.
                    deadline = time.monotonic() + 20
                    while unacknowledged(c.sock) and time.monotonic() < deadline:
                        time.sleep(0.02)
                finally:
                    os.kill(board.proc.pid, signal.SIGCONT)
                check(c.wait_closed(20), f"{way}: not disconnected after the door's end")
                check(b"last words" in c.stream(), f"{way}: the door's last words were lost: {c.stream()[-80:]!r}")
                c.close()
                (line,) = board.wait_log(1)
                check(" level 0 " in line and line.endswith(f"via {way} from 127.0.0.1"), f"{way}: calls.log {line}")
            finally:
                board.finish()


for case in (ten_at_once, never_reads, window_changes, per_address, last_words):
    # A case named on the command line runs alone.
    if not sys.argv[1:] or case.__name__ in sys.argv[1:]:
        C.run_case(case, C.failures)
C.report(C.failures)
