# A scripted telnet caller for the end-to-end tests, and the helpers around
# it: starting the door on a listening socket, rendering what the caller
# saw with an independent terminal emulator (pyte) and comparing that with
# the door's local screen dump. The caller's terminal answers the door's
# questions as today's do, or nothing at all. Loopback only.
#
# Run directly, it checks its own telnet handling against a tiny server.
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, NAWS = 0, 1, 3, 31
# What this caller agrees to: he sends binary and without go-ahead, and
# lets the server echo and send binary without go-ahead. A terminal that
# answers also reports its window size (NAWS).
WE_WILL = {BINARY, SGA}
THEY_MAY = {BINARY, ECHO, SGA}
# The door's question for the cursor position (a terminal answers it with
# ESC [ row ; column R).
CURSOR_QUESTION = b"\x1b[6n"


def ensure_pyte():
    """pyte comes from Debian's python3-pyte: when this interpreter cannot
    see it, run the script again under the system's own python3."""
    try:
        import pyte  # noqa: F401
        return
    except ImportError:
        pass
    system = "/usr/bin/python3"
    if os.path.exists(system) and os.path.realpath(sys.executable) != os.path.realpath(system) \
            and not os.environ.get("QUILLON_REEXEC"):
        os.environ["QUILLON_REEXEC"] = "1"
        os.execv(system, [system] + sys.argv)
    # Exit 77: ctest counts the script as skipped, not passed.
    print("SKIPPED: python3-pyte is missing (scripts/deps.sh installs it); the test did not run")
    sys.exit(77)


# The caller's terminal is pyte's screen: every script that calls needs it.
ensure_pyte()


class Caller:
    """One telnet connection. A reader thread answers the negotiation and
    collects the data bytes; the test sends keys and waits for text.

    By default the caller's terminal answers as today's do: an 80x24
    window reported over telnet (NAWS) when asked, and the cursor position
    when asked, where its screen (pyte) has the cursor. `charset` is the
    kind of terminal: "cp437" (an ANSI-BBS one: every byte a cell) or
    "utf8" (a UTF-8 sequence is one cell). With `answers=False` it is an
    old or bare terminal that answers neither (NAWS refused, no cursor
    report). `whole_screen` keeps the screen fed with every byte (for
    `screen`); otherwise it is fed only up to each cursor question."""

    def __init__(self, port, host="127.0.0.1", timeout=20, pace=0.002, rcvbuf=None, charset="cp437",
                 answers=True, cols=80, rows=24, whole_screen=False, source=None):
        self.pace = pace
        self.charset, self.answers, self.cols, self.rows = charset, answers, cols, rows
        self.whole_screen = whole_screen
        self.screen = None
        if answers or whole_screen:
            import pyte
            self.screen = pyte.Screen(cols, rows)
            self.screen.write_process_input = self._screen_says
            self._feed = pyte.ByteStream(self.screen) if charset == "utf8" else pyte.Stream(self.screen)
        self.screen_lock = threading.Lock()
        self._unseen = bytearray()  # data the screen has not been fed yet
        self._said = bytearray()    # what the screen answered while being fed
        self.data = bytearray()
        self.negotiation = []  # (verb, option) as received
        self.closed = False
        self._cond = threading.Condition()
        self._send_lock = threading.Lock()
        self._reading = threading.Event()
        self._reading.set()
        self._enabled = {WILL: set(), DO: set()}  # what we agreed to: ours, theirs
        self._state = "data"
        self._verb = 0
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            # Before connecting, so the window the door sees is small too.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        if source:
            # A caller from an address of his own (any 127.x.y.z is this host's).
            sock.bind((source, 0))
        sock.settimeout(timeout)
        sock.connect((host, port))
        sock.settimeout(None)
        self.sock = sock
        self._thread = threading.Thread(target=self._read_loop, daemon=True)
        self._thread.start()

    # ---- receiving -------------------------------------------------------

    def _read_loop(self):
        while True:
            self._reading.wait()
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                with self._cond:
                    self.closed = True
                    self._cond.notify_all()
                return
            replies = bytearray()
            data = self._decode(chunk, replies)
            self._show(data, replies)
            # The answers go out before the test sees the bytes asked with.
            if replies:
                self._raw_send(bytes(replies))
            with self._cond:
                self.data += data
                self._cond.notify_all()

    def _decode(self, chunk, replies):
        out = bytearray()
        for b in chunk:
            if self._state == "data":
                if b == IAC:
                    self._state = "iac"
                else:
                    out.append(b)
            elif self._state == "iac":
                if b == IAC:
                    out.append(IAC)
                    self._state = "data"
                elif b in (WILL, WONT, DO, DONT):
                    self._verb = b
                    self._state = "option"
                elif b == SB:
                    self._state = "sb"
                else:
                    self._state = "data"
            elif self._state == "option":
                self.negotiation.append((self._verb, b))
                self._negotiate(self._verb, b, replies)
                self._state = "data"
            elif self._state == "sb":
                if b == IAC:
                    self._state = "sb-iac"
            elif self._state == "sb-iac":
                self._state = "data" if b == SE else "sb"
        return out

    def _show(self, data, replies):
        """The terminal's screen takes the door's bytes; what it answers
        (cursor reports) goes into `replies`. Unless the whole screen is
        kept, it is fed only up to the last cursor question so far."""
        if self.screen is None:
            return
        self._unseen += data
        end = len(self._unseen)
        if not self.whole_screen:
            # A question may have begun in the bytes before these.
            at = self._unseen.rfind(CURSOR_QUESTION, max(0, end - len(data) - len(CURSOR_QUESTION) + 1))
            end = at + len(CURSOR_QUESTION) if at >= 0 else 0
        if end == 0:
            return
        shown = bytes(self._unseen[:end])
        del self._unseen[:end]
        with self.screen_lock:
            if self.charset == "utf8":
                self._feed.feed(shown)
            else:
                self._feed.feed("".join(chr(b) if b < 0x80 else glyph(b) for b in shown))
        replies += self._said
        self._said.clear()

    def _screen_says(self, text):
        if self.answers:
            self._said += text.encode("ascii")

    def _negotiate(self, verb, option, replies):
        # DO/DONT ask about our side, WILL/WONT tell about theirs.
        ours = verb in (DO, DONT)
        on = verb in (DO, WILL)
        agreed = self._enabled[WILL if ours else DO]
        allowed = (WE_WILL | ({NAWS} if self.answers else set())) if ours else THEY_MAY
        yes, no = (WILL, WONT) if ours else (DO, DONT)
        if on and option in allowed:
            if option not in agreed:
                agreed.add(option)
                replies += bytes([IAC, yes, option])
                if ours and option == NAWS:
                    size = bytes([self.cols >> 8, self.cols & 255, self.rows >> 8, self.rows & 255])
                    replies += bytes([IAC, SB, NAWS]) + size.replace(b"\xff", b"\xff\xff") + bytes([IAC, SE])
        elif on:
            replies += bytes([IAC, no, option])
        elif option in agreed:
            agreed.discard(option)
            replies += bytes([IAC, no, option])

    def agreed(self, verb, option):
        """True when the option is on: verb WILL for ours, DO for theirs."""
        return option in self._enabled[verb]

    def rows_text(self):
        """The terminal's screen, row by row (with `whole_screen`)."""
        with self.screen_lock:
            return list(self.screen.display)

    def stop_reading(self):
        """The caller stops taking bytes (his terminal is stuck)."""
        self._reading.clear()

    def resume_reading(self):
        self._reading.set()

    def stream(self):
        with self._cond:
            return bytes(self.data)

    def mark(self):
        with self._cond:
            return len(self.data)

    def wait_for(self, pattern, timeout=30, start=0):
        """Waits until `pattern` (bytes or a compiled bytes regex) shows in
        the stream at or after `start`; answers the offset after it."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                if isinstance(pattern, bytes):
                    i = self.data.find(pattern, start)
                    if i >= 0:
                        return i + len(pattern)
                else:
                    m = pattern.search(self.data, start)
                    if m:
                        return m.end()
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    tail = bytes(self.data[-300:])
                    why = "the door closed the connection" if self.closed else "timed out"
                    raise TimeoutError(f"{why} waiting for {pattern!r}; last bytes {tail!r}")
                self._cond.wait(left)

    def wait_closed(self, timeout=30):
        """Waits for the door to close the connection; False on timeout."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while not self.closed:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._cond.wait(left)
        return True

    # ---- sending ---------------------------------------------------------

    def _raw_send(self, data):
        with self._send_lock:
            try:
                self.sock.sendall(data)
            except OSError:
                pass

    def send(self, data):
        """Data bytes as they are (IAC doubled), in one write."""
        self._raw_send(bytes(data).replace(b"\xff", b"\xff\xff"))

    def type(self, text, pace=None):
        """Keys one at a time with a small pause, as a person would type."""
        if isinstance(text, str):
            text = text.encode("latin-1")
        pace = self.pace if pace is None else pace
        for b in text:
            self.send(bytes([b]))
            if pace:
                time.sleep(pace)

    def answer(self, text):
        self.type(text)
        self.type(b"\r")

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self._reading.set()
        self._thread.join(timeout=10)


# ---- the door -------------------------------------------------------------

BIN = os.path.abspath(os.environ.get("QUILLON_BIN", "."))
SRC = os.environ.get("QUILLON_SRC", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def binary(name):
    for d in (BIN, os.path.join(BIN, "tests"), os.path.join(BIN, "tools")):
        p = os.path.join(d, name)
        if os.path.exists(p):
            return p
    raise FileNotFoundError(f"{name} not found under {BIN}")


def make_board(work, minutes=60, ansi=1, text_path=None, **user):
    """The node's drop files for a remote caller on COM1 through the UART."""
    tool = binary("quillon-dropfile")
    fields = dict(ComPort=1, CommDriver=0, LocalLogon=0, AnsiGraphics=ansi, MinutesAllowed=minutes)
    fields.update(user)
    subprocess.run([tool, "create", "PCEDOOR.DA0"] + [f"{k}={v}" for k, v in fields.items()],
                   cwd=work, check=True, stdout=subprocess.DEVNULL)
    # The tool takes a backslash only as the start of an escape.
    cfg = ["TextPath=" + text_path.replace("\\", "\\x5C")] if text_path else []
    subprocess.run([tool, "create", "EXPRESS.CF0"] + cfg, cwd=work, check=True, stdout=subprocess.DEVNULL)


def show_record(work, name="PCEDOOR.DA0"):
    out = subprocess.run([binary("quillon-dropfile"), "show", name], cwd=work, check=True,
                         capture_output=True).stdout.decode("latin-1")
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


# Where the form's seventeen fields start (column, row) and how wide they
# are, in the order the door asks for them.
FORM_FIELDS = [(10, 12, 28), (51, 12, 29), (11, 13, 27), (50, 13, 4), (68, 13, 12), (29, 14, 51), (37, 15, 43),
               (24, 16, 56), (18, 17, 2), (29, 17, 2), (30, 18, 50), (7, 20, 17), (33, 20, 17), (60, 20, 17),
               (7, 21, 17), (33, 21, 17), (60, 21, 17)]
# The answers of one caller, as typed.
ANSWERS = ["kelda", "k. elda", "main st. 1", "123456", "555-1234", "member", "fun", "zorvania", "12", "19",
           "the dome", "krt?", "b1x", "moss", "vnq", "tzl", "zva"]


def field_start(index):
    """What the door sends when it starts editing a field: the cursor moved
    there, then the typing colour."""
    col, row, _ = FORM_FIELDS[index]
    return b"\x1b[%d;%dH\x1b[0;37m" % (row, col)


def fill_form(caller, answers, first=0, timeout=30):
    """Answers the fields from `first` on, each once the door shows it (a
    caller types where he sees the cursor; the field starts are unique)."""
    for i, text in enumerate(answers, first):
        caller.wait_for(field_start(i), timeout=timeout)
        caller.answer(text)


class Door:
    """The door on a listening loopback socket (a port the system picks),
    started in `work`; its stdout and stderr go to files there."""

    def __init__(self, work, env=None, line="tcp-listen:127.0.0.1:0", args=(), program=None,
                 screen_dump=True):
        self.work = work
        full = dict(os.environ)
        full.update({"QUILLON_COM1": line, "TERM": "dumb"})
        if screen_dump:
            full["QUILLON_SCREEN_DUMP"] = os.path.join(work, "screen.txt")
        full.update(env or {})
        self.out = open(os.path.join(work, "stdout.txt"), "wb")
        self.err_path = os.path.join(work, "stderr.txt")
        self.err = open(self.err_path, "wb")
        self.proc = subprocess.Popen([program or binary("quillon")] + list(args), cwd=work, env=full,
                                     stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err)

    def waiting_port(self, timeout=30):
        """The port from the door's "waiting for a caller" line."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open(self.err_path, "rb") as f:
                m = re.search(rb"waiting for a caller on \S+:(\d+)", f.read())
            if m:
                return int(m.group(1))
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        raise RuntimeError(f"the door never waited for a caller: {self.stderr()!r}")

    def wait(self, timeout=30):
        """The error level; kills the door and fails when it does not end."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError(f"the door did not end within {timeout} s")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def stdout(self):
        self.out.flush()
        with open(os.path.join(self.work, "stdout.txt"), "rb") as f:
            return f.read()

    def stderr(self):
        self.err.flush()
        with open(self.err_path, "rb") as f:
            return f.read()

    def screen(self):
        with open(os.path.join(self.work, "screen.txt"), encoding="utf-8") as f:
            return parse_dump(f.read())

    def finish(self):
        self.kill()
        self.out.close()
        self.err.close()


def rss_kb(pid):
    """A process's resident memory in kB, from /proc (-1 when it has none)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def children_of(pid):
    """Live (or zombie) children of a process, from /proc."""
    kids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            kids.append((int(entry), fields[0]))
    return kids


# ---- screens --------------------------------------------------------------

# The PC's colour numbers by ANSI colour name (pyte's names for SGR 30-37).
PC_COLOUR = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4, "magenta": 5, "brown": 6,
             "yellow": 6, "white": 7, "lightgray": 7}
# CP437 as the door's screen dump shows it: the control range as the ROM's
# pictographs, 7Fh the house; the rest as Python's table has it.
_CONTROL_GLYPHS = ("\u0020\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640"
                   "\u266a\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193"
                   "\u2192\u2190\u221f\u2194\u25b2\u25bc")


def glyph(code):
    if code < 32:
        return _CONTROL_GLYPHS[code]
    if code == 0x7F:
        return "\u2302"
    return bytes([code]).decode("cp437")


def parse_dump(text):
    """The door's screen dump: (rows of characters, rows of attributes)."""
    lines = text.split("\n")
    m = re.match(r"rows (\d+) cols (\d+) cursor (\d+) (\d+)", lines[0])
    rows = int(m.group(1))
    chars = lines[1:1 + rows]
    attrs = [[int(line[i:i + 2], 16) for i in range(0, len(line), 2)] for line in lines[1 + rows:1 + 2 * rows]]
    return {"chars": chars, "attrs": attrs, "cursor": (int(m.group(3)), int(m.group(4)))}


def render(stream, cols=80, rows=25, vt=False):
    """The caller's byte stream through pyte: CP437 bytes shown as the PC
    shows them, control bytes acting as controls. By default the terminal
    is an ANSI-BBS one; `vt` makes it a VT-type one (xterm, tmux, PuTTY)."""
    import pyte

    class BbsScreen(pyte.Screen):
        # A BBS caller's terminal follows ANSI.SYS, where clearing the
        # screen also homes the cursor; a VT100 leaves it where it was.
        def erase_in_display(self, how=0, *args, **kwargs):
            super().erase_in_display(how, *args, **kwargs)
            if how == 2:
                self.cursor_position()

    screen = (pyte.Screen if vt else BbsScreen)(cols, rows)
    feed = pyte.Stream(screen)
    text = "".join(chr(b) if b < 0x80 else glyph(b) for b in stream)
    feed.feed(text)
    return screen


def caller_attr(cell):
    """A pyte cell's colours as a PC attribute, or None where the stream
    never set a foreground. The door's colour sequences reset with "0;"
    and rarely name a background: the terminal's own, black, is meant."""
    if cell.fg == "default":
        return None
    fg, bg = PC_COLOUR.get(cell.fg), PC_COLOUR.get("black" if cell.bg == "default" else cell.bg)
    if fg is None or bg is None:
        return None
    return bg << 4 | fg | (8 if cell.bold else 0)


# The two kinds of terminal a caller may have, by name.
TERMINALS = {"ANSI-BBS": False, "VT-type": True}

# The local status bar takes the screen's top two rows; the door's window,
# and so the caller's row 1, starts below it.
BAR_ROWS = 2


def compare_screens(screen, dump, offset=BAR_ROWS):
    """Cell-by-cell differences between what the caller's emulator shows and
    the local dump (caller row r is local row r + offset): characters
    everywhere, colours where the caller's stream set them. Blank cells
    compare by character only, since the colour of an erased cell is the
    terminal's own business."""
    diffs = []
    for r in range(min(screen.lines, len(dump["chars"]) - offset)):
        local_row = dump["chars"][r + offset]
        for c in range(min(screen.columns, len(local_row))):
            cell = screen.buffer[r][c]
            ch = cell.data or " "
            want = local_row[c]
            if ch != want:
                diffs.append(f"row {r + 1} col {c + 1}: caller {ch!r}, local {want!r}")
                continue
            attr = caller_attr(cell)
            local = dump["attrs"][r + offset][c] & 0x7F  # pyte keeps no blink
            if attr is not None and ch != " " and attr != local:
                diffs.append(f"row {r + 1} col {c + 1} {ch!r}: caller colour {attr:02X}, local {local:02X}")
    return diffs


def row_text(screen, r):
    return "".join(screen.buffer[r][c].data or " " for c in range(screen.columns))


# ---- running the cases ------------------------------------------------------

# What has failed in this script so far: `check` adds to it, `run_case`
# counts a case that raised, `report` ends the script with it.
failures = []


def local_answer_file(answers):
    """QUILLON.NFO of a local run (no drop files, none of the door's
    settings from the environment) with the answers piped in: what a remote
    call with the same answers must leave too."""
    with tempfile.TemporaryDirectory() as work:
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLON_")}
        env["TERM"] = "dumb"
        keys = "".join(a + "\r" for a in answers).encode("latin-1")
        r = subprocess.run([binary("quillon")], cwd=work, env=env, input=keys, capture_output=True, timeout=60)
        check(r.returncode == 0, f"local run: level {r.returncode}, stderr {r.stderr[:300]!r}")
        with open(os.path.join(work, "QUILLON.NFO"), "rb") as f:
            return f.read()


def check(ok, what):
    """`what` counts as failed unless `ok`; answers `ok`, so a case can stop
    at a check that later ones depend on."""
    if not ok:
        failures.append(what)
    return ok


def free_port():
    """A loopback TCP port nothing listens on now."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def at_once(work, args_list, timeout):
    """Runs work(*args) for each args in its own thread, all started before
    any is waited for (callers who come together); waits up to `timeout` s
    for each."""
    threads = [threading.Thread(target=work, args=args) for args in args_list]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout)


def run_case(case, failures):
    """One case of a script; an exception (a timeout waiting for the door)
    is its failure, and the next case still runs."""
    try:
        case()
    except Exception as e:  # noqa: BLE001
        failures.append(f"{getattr(case, '__name__', 'case')}: {type(e).__name__}: {e}")


def report(failures):
    for f in failures:
        print("FAIL:", f)
    print("PASS" if not failures else f"{len(failures)} checks failed")
    sys.exit(1 if failures else 0)


# ---- self-check -------------------------------------------------------------

def _self_check():
    """The caller against a server that negotiates, asks for the cursor
    position (once split across two writes), sends escaped data and hangs
    up, for each kind of terminal: the answers, the data without telnet,
    the close noticed."""
    # What the server sends, and what each terminal answers after its
    # refusals (TTYPE, option 42) and the typed keys: a code page 437
    # terminal moves two cells over the middle dot's two bytes, a UTF-8 one
    # one cell; a bare one refuses NAWS and reports nothing.
    first = (bytes([IAC, WILL, ECHO, IAC, DO, BINARY, IAC, DO, 24, IAC, WILL, 42, IAC, DO, NAWS]) + b"A\xff\xffB"
             + bytes([IAC, SB, 24, 1, IAC, SE]) + b"C\x1b[")
    second = b"6n\xc2\xb7\x1b[6n"
    said = bytes([IAC, DO, ECHO, IAC, WILL, BINARY, IAC, WONT, 24, IAC, DONT, 42])
    naws = bytes([IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE])
    terminals = [
        ("cp437", True, said + naws + b"\x1b[1;5R\x1b[1;7R"),
        ("utf8", True, said + naws + b"\x1b[1;5R\x1b[1;6R"),
        ("cp437", False, said + bytes([IAC, WONT, NAWS])),
    ]
    failures = []
    for charset, answers, want in terminals:
        name = f"{charset}{'' if answers else ', answering nothing'}"
        want += b"x\xff\xffy"
        srv = socket.socket()
        srv.bind(("127.0.0.1", 0))
        srv.listen(1)
        got = {}

        def serve():
            conn, _ = srv.accept()
            conn.sendall(first)
            time.sleep(0.05)
            conn.sendall(second)
            conn.settimeout(10)
            buf = b""
            while len(buf) < len(want):
                chunk = conn.recv(100)
                if not chunk:
                    break
                buf += chunk
            got["from caller"] = buf
            conn.close()

        t = threading.Thread(target=serve)
        t.start()
        c = Caller(srv.getsockname()[1], charset=charset, answers=answers)
        c.wait_for(second, timeout=10)
        c.send(b"x\xffy")
        ok = c.wait_closed(10)
        t.join(10)
        srv.close()
        if c.stream() != b"A\xffBC\x1b[" + second:
            failures.append(f"{name}: data {c.stream()!r}")
        if got.get("from caller") != want:
            failures.append(f"{name}: sent {got.get('from caller')!r}, want {want!r}")
        if not ok:
            failures.append(f"{name}: the hang-up was not noticed")
        c.close()
    for f in failures:
        print("FAIL:", f)
    print(f"{len(terminals) - len(failures)} passed, {len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    _self_check()
