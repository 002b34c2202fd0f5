# quillon-board for the end-to-end tests: a scratch board directory with the
# door's screens, the board on a loopback port the system picks, and the
# board's own view of its doors (its children) and its files.
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import caller as C  # noqa: E402


# PgUp as a VT-type terminal sends it: it ends the title screen's wait and
# the field it lands in drops it.
SKIP_TITLE = b"\x1b[5~"


class Board:
    def __init__(self, work, nodes=10, args=(), env=None, nofile=None):
        self.dir = os.path.join(work, "bbs")
        os.makedirs(self.dir, exist_ok=True)
        for name in ("DEMO.ANS", "DEMO.ASC"):
            shutil.copy(os.path.join(C.SRC, "examples", "board", name), self.dir)
        full = dict(os.environ)
        full.update({"TERM": "dumb"})
        full.update(env or {})
        self.err_path = os.path.join(work, "board.err")
        self.err = open(self.err_path, "wb")
        # The tests' callers all come from loopback: the limit per address
        # is the tests' to set where they mean it.
        if "--per-address" not in args:
            args = ["--per-address", "100"] + list(args)
        if "--listen" not in args:
            args = ["--listen", "127.0.0.1:0"] + list(args)
        self.proc = subprocess.Popen([C.binary("quillon-board"), "--nodes", str(nodes)]
                                     + list(args) + [self.dir], env=full, stdin=subprocess.DEVNULL,
                                     stdout=self.err, stderr=self.err, preexec_fn=self._limit(nofile))
        self.ports = self._ports()
        self.port = self.ports.get("telnet")

    @staticmethod
    def _limit(nofile):
        """The board's descriptor limit, soft and hard, as `ulimit -n` sets it."""
        if nofile is None:
            return None
        import resource
        return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))

    def _ports(self, timeout=30):
        """The port of each way in, as the board says it listens."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            m = re.search(rb"waiting for callers on (.*)\n", self.stderr())
            if m:
                # "HOST:PORT" for telnet, "HOST:PORT (scheme)" for the others.
                return {(scheme or b"telnet").decode(): int(port)
                        for port, scheme in re.findall(rb":(\d+)(?: \((\w+)\))?(?:,|$)", m.group(1))}
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        raise RuntimeError(f"the board never listened: {self.stderr()!r}")

    def stderr(self):
        self.err.flush()
        with open(self.err_path, "rb") as f:
            return f.read()

    def call(self, handle, timeout=30, port=None, source=None):
        """A caller who has given his handle and sees the form's first field.
        He ends the door's title screen with PgUp, a key no field takes.
        `port`: where he calls (a balancer in front), `source`: from where."""
        c = C.Caller(port or self.port, source=source)
        c.wait_for(b"Your handle: ", timeout=timeout)
        c.type(handle + "\r\n")
        c.send(SKIP_TITLE)
        c.wait_for(C.field_start(0), timeout=timeout)
        return c

    def doors(self):
        """The board's live children: its doors."""
        return [pid for pid, state in C.children_of(self.proc.pid) if state != "Z"]

    def log(self):
        try:
            with open(os.path.join(self.dir, "calls.log"), encoding="latin-1") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_log(self, count, timeout=30):
        """Waits for calls.log to hold `count` lines; answers them."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = self.log()
            if len(lines) >= count:
                return lines
            time.sleep(0.05)
        raise TimeoutError(f"calls.log has {len(self.log())} lines, not {count}: {self.log()!r}")

    def reports(self):
        d = os.path.join(self.dir, "reports")
        return sorted(os.listdir(d)) if os.path.isdir(d) else []

    def report(self, name):
        with open(os.path.join(self.dir, "reports", name), "rb") as f:
            return f.read()

    def stop(self, timeout=60):
        """SIGTERM, as a service manager stops it; the board's exit code."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError(f"the board did not end within {timeout} s of SIGTERM")

    def finish(self):
        if sys.exc_info()[0] is not None:
            # Called on the way out of a failed case: what the board logged
            # and said is the first thing to read.
            print(f"board at failure: calls.log {self.log()!r}")
            print("board's stderr, last lines:", *self.stderr().decode("latin-1").splitlines()[-15:], sep="\n  ")
        if self.proc.poll() is None:
            for pid in self.doors():
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            self.proc.kill()
            self.proc.wait()
        self.err.close()


def whole_report(text, handle):
    """A report the form completed for `handle`: its handle line and the
    closing frame's last line are there."""
    lines = text.split(b"\r\n")
    return b"hANDLE   : " + handle.upper().encode() in lines and any(
        line.startswith(b"`----") and line.endswith(b"\xef") for line in lines)
