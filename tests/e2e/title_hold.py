# The title screen as a remote caller meets it, however the door was
# started: by quillon-board (stdin /dev/null), by hand with stdin
# /dev/null, and in a terminal (tmux). It stays at least 2.5 s when he
# types nothing; a key ends it at once, and what he typed during it is his
# handle, sent in one packet or key by key at a typist's pace.
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import board_run as B  # noqa: E402
import caller as C  # noqa: E402

failures = C.failures
check = C.check

TITLE_END = b"leaves a field empty"  # the last words of DEMO.ANS
FORM = b"hANDLE: "
TYPIST = 0.07  # seconds between keys: a fast typist


def copy_title(work):
    for name in ("DEMO.ANS", "DEMO.ASC"):
        shutil.copy(os.path.join(C.SRC, "examples", "board", name), work)


def handle_in(report):
    for line in report.split(b"\r\n"):
        if line.startswith(b"hANDLE   : "):
            return line[len(b"hANDLE   : "):]
    return None


class BoardWay:
    """quillon-board: the caller gives the board his handle, then the door
    starts with stdin /dev/null and the caller's socket."""
    name = "quillon-board"

    def __init__(self, work):
        self.board = B.Board(work, nodes=1)
        self.calls = 0

    def call(self):
        self.before = set(self.board.reports())
        c = C.Caller(self.board.port)
        c.wait_for(b"Your handle: ")
        c.type("kelda\r\n")
        return c

    def report(self):
        self.calls += 1
        self.board.wait_log(self.calls)
        new = sorted(set(self.board.reports()) - self.before)
        return self.board.report(new[-1]) if new else b""

    def finish(self):
        self.board.finish()


class DevNullWay:
    """The door started by hand (or by a headless board) with stdin
    /dev/null, waiting on a loopback socket."""
    name = "stdin /dev/null"

    def __init__(self, work):
        self.work = work
        C.make_board(work)
        copy_title(work)
        self.door = None

    def call(self):
        if self.door:
            self.door.finish()
        self.door = C.Door(self.work)
        return C.Caller(self.door.waiting_port())

    def report(self):
        level = self.door.wait(30)
        check(level == 0, f"{self.name}: level {level}")
        with open(os.path.join(self.work, "QUILLON.NFO"), "rb") as f:
            return f.read()

    def finish(self):
        if self.door:
            self.door.finish()


class TerminalWay:
    """The door in a terminal of its own (a tmux pane), the caller on a
    loopback socket."""
    name = "a terminal"

    def __init__(self, work):
        self.work = work
        C.make_board(work)
        copy_title(work)
        self.sock = f"quillon-title-{os.getpid()}"
        self.conf = os.path.join(work, "tmux.conf")
        with open(self.conf, "w") as f:
            f.write("set -g status off\n")
        self.n = 0
        # The private server ends with its last session, and a new session
        # asked for while it shuts down fails: a placeholder keeps it up
        # while each call's session is killed and started again.
        self.tm("new-session", "-d", "-s", "placeholder", "-x", "20", "-y", "5", "exec sleep 86400", check=True)

    def tm(self, *args, check=False):
        r = subprocess.run(["tmux", "-L", self.sock, "-f", self.conf] + list(args), capture_output=True)
        if check and r.returncode != 0:
            raise RuntimeError(f"tmux {args[0]}: {r.stderr.decode(errors='replace').strip()}")
        return r

    def call(self):
        self.n += 1
        self.err = os.path.join(self.work, f"stderr{self.n}.txt")
        self.level = os.path.join(self.work, f"level{self.n}.txt")
        cmd = (f"cd {self.work} && env QUILLON_COM1=tcp-listen:127.0.0.1:0 {C.binary('quillon')} "
               f"2>{self.err}; echo $? >{self.level}; sleep 60")
        self.tm("kill-session", "-t", "door")
        self.tm("new-session", "-d", "-s", "door", "-x", "90", "-y", "30", cmd, check=True)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                with open(self.err, "rb") as f:
                    text = f.read()
                if b"waiting for a caller on" in text:
                    port = int(text.split(b"waiting for a caller on ")[1].split(b"\n")[0].rsplit(b":", 1)[1])
                    return C.Caller(port)
            except (FileNotFoundError, IndexError, ValueError):
                pass
            time.sleep(0.05)
        raise RuntimeError("the door in tmux never waited for a caller")

    def report(self):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not os.path.exists(self.level):
            time.sleep(0.05)
        with open(self.level) as f:
            level = f.read().strip()
        check(level == "0", f"{self.name}: level {level}")
        with open(os.path.join(self.work, "QUILLON.NFO"), "rb") as f:
            return f.read()

    def finish(self):
        self.tm("kill-server")


def title_time(c, typed=None, pace=0.0):
    """Waits for the whole title, types `typed` (if any) and answers how
    long the title stood until the form began."""
    c.wait_for(TITLE_END)
    seen = time.monotonic()
    if typed:
        c.type(typed, pace=pace) if pace else c.send(typed)
    c.wait_for(FORM)
    return time.monotonic() - seen


def way_case(way_class):
    def case():
        if way_class is TerminalWay and not shutil.which("tmux"):
            print(f"SKIPPED: tmux is missing; the {way_class.name} cases did not run")
            return
        with tempfile.TemporaryDirectory() as work:
            way = way_class(work)
            try:
                # Nobody types: the title stands its time.
                c = way.call()
                stood = title_time(c)
                check(2.5 <= stood <= 6, f"{way.name}: the title stood {stood:.2f} s with no key")
                C.fill_form(c, C.ANSWERS)
                check(handle_in(way.report()) == b"KELDA", f"{way.name}: the handle after the full wait")
                c.close()
                # abc Enter during the title: the title ends, ABC is the handle.
                for how, pace in (("in one packet", 0.0), ("key by key", TYPIST)):
                    c = way.call()
                    stood = title_time(c, b"abc\r", pace)
                    check(stood < 1.5, f"{way.name}, {how}: the form came {stood:.2f} s after the key")
                    C.fill_form(c, C.ANSWERS[1:], first=1)
                    handle = handle_in(way.report())
                    check(handle == b"ABC", f"{way.name}, {how}: the handle is {handle!r}")
                    c.close()
            finally:
                way.finish()
    case.__name__ = f"title_held_with_{way_class.name}"
    return case


for way_class in (BoardWay, DevNullWay, TerminalWay):
    C.run_case(way_case(way_class), failures)
C.report(failures)
