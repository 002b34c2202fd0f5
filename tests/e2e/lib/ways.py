# Callers of quillon-board's other ways in, for the end-to-end tests: a
# raw RLogin client and a raw WebSocket client (both speak as a Caller of
# caller.py does: wait_for, type, answer, stream, stop_reading), and real
# clients (ssh, rlogin) in a tmux pane of a private tmux server.
import base64
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import caller as C  # noqa: E402

# The report of a caller who typed caller.py's ANSWERS into the form, byte
# for byte, as a lone telnet caller's comes out (fill_form).
GOLDEN_REPORT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "golden",
                             "board_report.nfo")


def golden_report():
    with open(GOLDEN_REPORT, "rb") as f:
        return f.read()


def wait_report(board, handle, timeout=30):
    """The report of `handle`'s call, once calls.log names it."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for line in board.log():
            m = re.search(r'handle "%s" .* report reports/(\S+)' % re.escape(handle), line)
            if m:
                return board.report(m.group(1))
        time.sleep(0.1)
    raise TimeoutError(f"no report for {handle}: {board.log()}")


def report_diff(expected, got):
    """The lines where a report differs from the reference, for a failure."""
    import difflib
    return "\n".join(difflib.unified_diff(expected.decode("latin-1").split("\r\n"),
                                         got.decode("latin-1").split("\r\n"), lineterm="", n=0))


def check_lone_call(board, way, label, expected, log_has):
    """A lone caller's call by `way` has ended: calls.log's one line says
    the way he came and holds `log_has`, and the one report is `expected`."""
    lines = board.wait_log(1)
    C.check(lines[0].endswith(f"via {way} from 127.0.0.1") and log_has in lines[0],
            f"{label}: calls.log {lines}")
    names = board.reports()
    C.check(len(names) == 1 and board.report(names[0]) == expected,
            f"{label}: the report differs from the golden one:\n{report_diff(expected, board.report(names[-1]))}")


class _RawCaller(C.Caller):
    """A Caller whose connection is not telnet: the subclass connects and
    frames; the reader thread and the waits are Caller's."""

    def __init__(self, sock, pace=0.002):
        self.pace = pace
        # A terminal that answers no cursor question: the door speaks code
        # page 437 to it.
        self.charset, self.answers, self.whole_screen, self.screen = "cp437", False, False, None
        self.cols, self.rows = 80, 24
        self.data = bytearray()
        self.negotiation = []
        self.closed = False
        self._cond = threading.Condition()
        self._send_lock = threading.Lock()
        self._reading = threading.Event()
        self._reading.set()
        self.sock = sock
        self._thread = threading.Thread(target=self._read_loop, daemon=True)
        self._thread.start()

    def send(self, data):
        self._raw_send(bytes(data))


class RloginCaller(_RawCaller):
    def __init__(self, port, server_user="kelda", client_user="root", terminal="xterm/38400", bind=None,
                 host="127.0.0.1", rcvbuf=None):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        if bind:
            sock.bind((bind, 0))
        sock.settimeout(20)
        sock.connect((host, port))
        sock.sendall(b"\0" + client_user.encode() + b"\0" + server_user.encode() + b"\0" + terminal.encode() + b"\0")
        self._acked = False
        super().__init__(sock)
        sock.settimeout(None)

    def _decode(self, chunk, replies):
        # The board's first byte, a NUL, says the call was taken.
        if not self._acked and chunk:
            self._acked = True
            self.acked_with = chunk[:1]
            chunk = chunk[1:]
        return bytearray(chunk)

    def window(self, columns, rows):
        self._raw_send(b"\xff\xffss" + struct.pack(">HHHH", rows, columns, 0, 0))


def ws_handshake(port, origin, host="127.0.0.1", path="/ws", rcvbuf=None):
    """A connected socket after the upgrade request; answers (socket, the
    response head, bytes after it)."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    sock.settimeout(20)
    sock.connect((host, port))
    key = base64.b64encode(os.urandom(16)).decode()
    head = (f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n")
    if origin is not None:
        head += f"Origin: {origin}\r\n"
    sock.sendall((head + "\r\n").encode())
    got = b""
    while b"\r\n\r\n" not in got:
        chunk = sock.recv(4096)
        if not chunk:
            break
        got += chunk
    response, _, rest = got.partition(b"\r\n\r\n")
    return sock, response, rest


def ws_frame(opcode, payload, mask=True):
    head = bytes([0x80 | opcode])
    n = len(payload)
    bit = 0x80 if mask else 0
    if n < 126:
        head += bytes([bit | n])
    elif n < 65536:
        head += bytes([bit | 126]) + struct.pack(">H", n)
    else:
        head += bytes([bit | 127]) + struct.pack(">Q", n)
    if not mask:
        return head + payload
    key = os.urandom(4)
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


class WsCaller(_RawCaller):
    def __init__(self, port, columns=80, rows=25, rcvbuf=None):
        sock, response, rest = ws_handshake(port, f"http://127.0.0.1:{port}", rcvbuf=rcvbuf)
        if not response.startswith(b"HTTP/1.1 101 "):
            raise RuntimeError(f"no WebSocket: {response!r}")
        self._frames = bytearray(rest)
        self.close_code = None
        super().__init__(sock)
        sock.settimeout(None)
        self._raw_send(ws_frame(1, f"size {columns} {rows}".encode()), framed=True)
        if rest:
            with self._cond:
                self.data += self._decode(b"", bytearray())

    def _decode(self, chunk, replies):
        self._frames += chunk
        out = bytearray()
        while len(self._frames) >= 2:
            n = self._frames[1] & 0x7F
            at = 2
            if n == 126:
                if len(self._frames) < 4:
                    break
                n = struct.unpack(">H", self._frames[2:4])[0]
                at = 4
            elif n == 127:
                if len(self._frames) < 10:
                    break
                n = struct.unpack(">Q", self._frames[2:10])[0]
                at = 10
            if len(self._frames) < at + n:
                break
            opcode = self._frames[0] & 0x0F
            payload = bytes(self._frames[at:at + n])
            del self._frames[:at + n]
            if opcode == 2:
                out += payload
            elif opcode == 8:
                self.close_code = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else 0
        return out

    def _raw_send(self, data, framed=False):
        super()._raw_send(data if framed else ws_frame(2, data))

    def window(self, columns, rows):
        self._raw_send(ws_frame(1, f"size {columns} {rows}".encode()), framed=True)


# ---- real clients in tmux ----------------------------------------------------

class Tmux:
    """A private tmux server; each client runs in a window of its own,
    named, in a UTF-8 pane."""

    def __init__(self, work):
        self.work = work
        self.sock = f"quillon-ways-{os.getpid()}-{id(self)}"
        conf = os.path.join(work, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\n")
        self.base = ["tmux", "-L", self.sock, "-f", conf]
        self.run("new-session", "-d", "-s", "main", "-x", "20", "-y", "5", "exec sleep 86400")

    def run(self, *args, check=True):
        return subprocess.run(self.base + list(args), capture_output=True, text=True, check=check).stdout

    def start(self, name, command, columns=80, rows=25, env=None):
        full = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TERM": "xterm"}
        full.update(env or {})
        envs = sum((["-e", f"{k}={v}"] for k, v in full.items()), [])
        self.run("new-session", "-d", "-s", name, "-x", str(columns), "-y", str(rows), *envs,
                 command + "; echo; echo CLIENT-ENDED; sleep 600")

    def screen(self, name):
        return self.run("capture-pane", "-p", "-t", name, check=False)

    def rows(self, name):
        return self.screen(name).split("\n")

    def cursor(self, name):
        out = self.run("display", "-p", "-t", name, "#{cursor_x} #{cursor_y}", check=False).split()
        return (int(out[0]) + 1, int(out[1]) + 1) if len(out) == 2 else None

    def pid(self, name):
        return int(self.run("display", "-p", "-t", name, "#{pane_pid}").strip())

    def shows(self, name, text, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.screen(name):
                return True
            time.sleep(0.1)
        raise TimeoutError(f"{name} never showed {text!r}:\n{self.screen(name)}")

    def at(self, name, col, row, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.cursor(name) == (col, row):
                return True
            time.sleep(0.05)
        raise TimeoutError(f"{name}: the cursor never came to {col},{row} (at {self.cursor(name)}):\n"
                           f"{self.screen(name)}")

    def type(self, name, text, pace=0.02):
        """Keys one at a time, as a fast typist's, without waiting for echo."""
        for ch in text:
            if ch == "\r":
                self.run("send-keys", "-t", name, "Enter")
            else:
                self.run("send-keys", "-t", name, "-l", ch)
            time.sleep(pace)

    def fill_form(self, name, answers, timeout=30):
        """Each answer typed once the cursor stands at its field."""
        for (col, row, _), text in zip(C.FORM_FIELDS, answers):
            self.at(name, col, row, timeout)
            self.type(name, text + "\r")

    def resize(self, name, columns, rows):
        self.run("resize-window", "-t", name, "-x", str(columns), "-y", str(rows))

    def kill(self, name):
        self.run("kill-session", "-t", name, check=False)

    def finish(self):
        subprocess.run(self.base + ["kill-server"], capture_output=True)


def ssh_command(port, user, home, extra=""):
    """OpenSSH's client as a caller runs it, with a throwaway known_hosts."""
    kh = os.path.join(home, "known_hosts")
    return (f"HOME={home} ssh -tt -F /dev/null -o StrictHostKeyChecking=no -o UserKnownHostsFile={kh} "
            f"-o LogLevel=ERROR {extra} -p {port} {user}@127.0.0.1")


def have(*programs):
    return all(shutil.which(p) for p in programs)
