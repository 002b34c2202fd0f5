# A caller whose terminal answers nothing: a raw TCP client that sends no
# telnet answers, no cursor position report and no window size. Whatever
# the line asks of his terminal at connect is given up after its deadline:
# he sees the title within a second on every character-set setting, and a
# cursor key whose bytes come apart, then a key, are echoed at once, every
# time (nothing waits for a late answer).
import os
import shutil
import socket
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller as C  # noqa: E402

failures = C.failures
check = C.check

TITLE_END = b"leaves a field empty"  # the last words of DEMO.ANS
SPLIT_GAP = 0.03  # between a cursor key's bytes: a congested link


class RawCaller:
    """One TCP connection that only sends keys and collects what comes."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.sock.settimeout(None)
        self.data = bytearray()
        self.cond = threading.Condition()
        self.closed = False
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                chunk = b""
            with self.cond:
                if not chunk:
                    self.closed = True
                else:
                    self.data += chunk
                self.cond.notify_all()
            if not chunk:
                return

    def mark(self):
        with self.cond:
            return len(self.data)

    def wait_for(self, pattern, timeout=20, start=0):
        """The offset after `pattern` at or after `start`; TimeoutError when
        it does not come within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                i = self.data.find(pattern, start)
                if i >= 0:
                    return i + len(pattern)
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise TimeoutError(f"{pattern!r} did not come; last bytes {bytes(self.data[-200:])!r}")
                self.cond.wait(left)

    def send(self, data):
        self.sock.sendall(data)

    def close(self):
        self.sock.close()


def start(work, charset):
    C.make_board(work)
    for name in ("DEMO.ANS", "DEMO.ASC"):
        shutil.copy(os.path.join(C.SRC, "examples", "board", name), work)
    door = C.Door(work, line=f"tcp-listen:127.0.0.1:0,charset={charset}")
    return door, door.waiting_port()


def title_case(charset):
    def case():
        with tempfile.TemporaryDirectory() as work:
            door, port = start(work, charset)
            try:
                connected = time.monotonic()
                c = RawCaller(port)
                try:
                    c.wait_for(TITLE_END, timeout=1.0)
                except TimeoutError as e:
                    check(False, f"charset={charset}: no title within 1 s of connecting: {e}")
                    return
                check(time.monotonic() - connected <= 1.0, f"charset={charset}: the title took too long")
                c.close()
            finally:
                door.finish()
    case.__name__ = f"title_within_a_second_on_charset_{charset}"
    return case


def split_key_case(charset):
    """In the handle field, again and again: a letter, Left in two pieces,
    another letter (which takes the first one's cell). Each second letter
    must be echoed within 0.3 s, and the handle holds every one of them."""
    def case():
        with tempfile.TemporaryDirectory() as work:
            door, port = start(work, charset)
            try:
                c = RawCaller(port)
                c.wait_for(C.field_start(0))
                pairs = ["ab", "cd", "ef", "gh", "ij", "kl"]
                for first, second in pairs:
                    at = c.mark()
                    c.send(first.encode())
                    c.wait_for(first.upper().encode(), timeout=2, start=at)
                    c.send(b"\x1b")
                    time.sleep(SPLIT_GAP)
                    c.send(b"[")
                    time.sleep(SPLIT_GAP)
                    c.send(b"D")
                    time.sleep(SPLIT_GAP)
                    at = c.mark()
                    sent = time.monotonic()
                    c.send(second.encode())
                    try:
                        c.wait_for(second.upper().encode(), timeout=2, start=at)
                        took = time.monotonic() - sent
                    except TimeoutError:
                        took = 99.0
                    check(took <= 0.3, f"charset={charset}: {second!r} after a split Left echoed in {took:.2f} s")
                c.send(b"\r")
                for i, text in enumerate(C.ANSWERS[1:], 1):
                    c.wait_for(C.field_start(i))
                    c.send(text.encode() + b"\r")
                level = door.wait(30)
                check(level == 0, f"charset={charset}: level {level}")
                with open(os.path.join(work, "QUILLON.NFO"), "rb") as f:
                    report = f.read()
                want = b"hANDLE   : " + "".join(p[1] for p in pairs).upper().encode() + b"\r\n"
                check(want in report, f"charset={charset}: the report's handle, want {want!r}")
                c.close()
            finally:
                door.finish()
    case.__name__ = f"split_cursor_key_on_charset_{charset}"
    return case


for cs in ("cp437", "auto", "utf8"):
    C.run_case(title_case(cs), failures)
for cs in ("auto", "cp437"):
    C.run_case(split_key_case(cs), failures)
C.report(failures)
