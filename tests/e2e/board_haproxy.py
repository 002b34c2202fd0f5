# Two quillon-boards behind HAProxy (Debian's, in TCP mode) on loopback,
# one sent the PROXY header version 1, the other version 2. Twenty callers,
# each from an address of his own, are spread over both: each board's
# calls.log names every caller by his own address, not the balancer's. A
# PROXY header from an address outside --proxy-from, a malformed one, and
# a connection with none are refused and logged; the boards go on. The
# RLogin allow list, too, is checked against the address in the header.
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import board_run as B  # noqa: E402
import caller as C  # noqa: E402

HAPROXY = "/usr/sbin/haproxy"
failures = C.failures
check = C.check
CALLERS = 20
CALL_LINE = re.compile(r' node (\d+) handle "([^"]*)" .* via telnet from (\S+)$')


def listening(port):
    """Whether something listens on 127.0.0.1:port (from /proc, so that no
    probe connection reaches a board)."""
    want = f"0100007F:{port:04X}"
    with open("/proc/net/tcp") as f:
        return any(line.split()[1] == want and line.split()[3] == "0A" for line in f.readlines()[1:])


def start_haproxy(work, front, backs):
    cfg = os.path.join(work, "haproxy.cfg")
    servers = "\n".join(f"  server board{i} 127.0.0.1:{p} {how}" for i, (p, how) in enumerate(backs))
    with open(cfg, "w") as f:
        f.write(f"""global
  maxconn 200
defaults
  mode tcp
  timeout connect 5s
  timeout client 120s
  timeout server 120s
frontend callers
  bind 127.0.0.1:{front}
  default_backend boards
backend boards
  balance roundrobin
{servers}
""")
    log = open(os.path.join(work, "haproxy.log"), "wb")
    proc = subprocess.Popen([HAPROXY, "-f", cfg, "-db"], stdout=log, stderr=log, stdin=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and proc.poll() is None and not listening(front):
        time.sleep(0.05)
    if not listening(front):
        proc.kill()
        proc.wait()
        with open(os.path.join(work, "haproxy.log"), "rb") as f:
            raise RuntimeError(f"haproxy did not start: {f.read()!r}")
    return proc


def raw_call(port, data, source):
    """A connection that sends `data` and reads until the board closes it."""
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(15)
    s.connect(("127.0.0.1", port))
    s.sendall(data)
    got = b""
    try:
        while True:
            chunk = s.recv(4096)
            if not chunk:
                break
            got += chunk
    except OSError:
        pass
    s.close()
    return got


def behind_haproxy():
    with tempfile.TemporaryDirectory() as work:
        # The balancer connects from 127.0.0.1: the boards believe only it.
        boards = [B.Board(os.path.join(work, name), nodes=12,
                          args=["--proxy-protocol", "--proxy-from", "127.0.0.1", "--per-address", "1"])
                  for name in ("one", "two")]
        haproxy = None
        try:
            front = C.free_port()
            haproxy = start_haproxy(work, front, [(boards[0].port, "send-proxy"), (boards[1].port, "send-proxy-v2")])
            callers = {}
            errors = []

            def call(i):
                handle, source = f"far{i:02d}", f"127.0.0.{10 + i}"
                try:
                    callers[handle] = (source, boards[0].call(handle, port=front, source=source, timeout=60))
                except Exception as e:  # noqa: BLE001
                    errors.append(f"{handle} from {source}: {e}")

            C.at_once(call, [(i,) for i in range(CALLERS)], 120)
            check(not errors, f"haproxy: callers without the form: {errors}")
            for _, c in callers.values():
                c.close()
            # Each call is logged once its caller has hung up and his door ended.
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and sum(len(b.log()) for b in boards) < len(callers):
                time.sleep(0.1)
            seen = {}
            for n, board in enumerate(boards):
                lines = board.log()
                got = [m.groups() for m in map(CALL_LINE.search, lines) if m]
                check(len(got) == len(lines), f"board {n}: lines without a caller's address: {lines}")
                check(got, f"board {n}: no caller came through the balancer")
                for _, handle, address in got:
                    seen.setdefault(handle, []).append(address)
            want = {h: [src] for h, (src, _) in callers.items()}
            check(seen == want, f"haproxy: addresses logged {seen}, callers came from {want}")
            check(len(seen) == CALLERS, f"haproxy: {len(seen)} of {CALLERS} calls logged")

            # The header is believed from the balancer alone.
            one = boards[0]
            before = len(one.log())
            forged = raw_call(one.port, b"PROXY TCP4 198.51.100.1 127.0.0.1 4000 23\r\n", "127.0.0.66")
            bad = raw_call(one.port, b"PROXY TCP4 198.51.100.1 nowhere 4000 23\r\n", "127.0.0.1")
            none = raw_call(one.port, b"\xff\xfd\x18hello\r\n", "127.0.0.1")
            check(forged == b"" and bad == b"" and none == b"",
                  f"refused headers: the board answered {forged!r} {bad!r} {none!r}")
            lines = one.wait_log(before + 3)[before:]
            check(len(lines) == 3 and "refused: a PROXY header is not taken from 127.0.0.66 via telnet" in lines[0]
                  and "refused: text PROXY header" in lines[1] and "from 127.0.0.1" in lines[1]
                  and "refused: no PROXY header from 127.0.0.1" in lines[2],
                  f"refused headers: calls.log {lines}")
            check(not any("198.51.100.1" in line for line in one.log()), "refused headers: a forged address logged")
            # And the board still takes callers through the balancer.
            after = one.call("after", port=front, source="127.0.0.77", timeout=60)
            after.close()
            check(all(b.proc.poll() is None for b in boards), "haproxy: a board ended")
        finally:
            if haproxy:
                haproxy.terminate()
                try:
                    haproxy.wait(10)
                except subprocess.TimeoutExpired:
                    haproxy.kill()
                    haproxy.wait()
            for b in boards:
                b.finish()


def rlogin_allow_by_header():
    """Behind a balancer, the RLogin allow list is checked against the
    caller's own address from the header (here sent by hand from the
    balancer's address, as HAProxy would)."""
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=2, args=["--listen", "rlogin://127.0.0.1:0", "--proxy-protocol",
                                             "--rlogin-allow", "192.0.2.10"])
        try:
            port = board.ports["rlogin"]
            hello = b"\0far\0far\0ansi/38400\0"
            allowed = socket.create_connection(("127.0.0.1", port), timeout=15)
            allowed.sendall(b"PROXY TCP4 192.0.2.10 127.0.0.1 1023 513\r\n" + hello)
            check(allowed.recv(1) == b"\0", "rlogin: the allowed board's handshake was not taken")
            refused = raw_call(port, b"PROXY TCP4 192.0.2.11 127.0.0.1 1023 513\r\n" + hello, "127.0.0.1")
            check(refused == b"", f"rlogin: a board not allowed got {refused!r}")
            allowed.close()
            lines = board.wait_log(2)
            check(any(line.endswith("refused: RLogin not allowed from there via rlogin from 192.0.2.11")
                      for line in lines), f"rlogin: calls.log {lines}")
            check(any(' handle "far" ' in line and line.endswith("via rlogin from 192.0.2.10") for line in lines),
                  f"rlogin: calls.log {lines}")
        finally:
            board.finish()


if not os.access(HAPROXY, os.X_OK):
    print(f"SKIP: {HAPROXY} is not installed (Debian's haproxy)")
    sys.exit(77)
for case in (behind_haproxy, rlogin_allow_by_header):
    C.run_case(case, failures)
C.report(failures)
