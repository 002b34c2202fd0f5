# Every kind of host line end to end: a program polls the UART on COM1 and
# echoes upper-cased; the test plays the caller over stdio, TCP (both ways,
# telnet and raw), an inherited socket and a pty. Loopback only.
import os
import re
import socket
import subprocess
import sys
import time

BIN = os.environ["QUILLON_BIN"]
PROG = os.path.join(BIN, "tests", "serial_echo")
if not os.path.exists(PROG):
    PROG = os.path.join(BIN, "serial_echo")
OFFERS = bytes([255, 251, 1, 255, 251, 3, 255, 253, 3, 255, 251, 0, 255, 253, 0, 255, 253, 31])
# A line asks the caller's terminal for its character set unless told which:
# this caller does not answer, so the probe's two cells are blanked.
PROBE = b"\x1b[6n\xc2\xb7\x1b[6n\b\b  \b\b"
failures = []


def check(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")


def start(line, **kw):
    env = dict(os.environ, QUILLON_COM1=line)
    return subprocess.Popen([PROG], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, **kw)


def waiting_on(proc):
    """The address the program says it waits on."""
    line = proc.stderr.readline().decode()
    m = re.search(r"waiting for a caller on (\S+)", line)
    if not m:
        raise RuntimeError(f"no waiting message: {line!r}")
    return m.group(1)


def recv_all(sock, timeout=10):
    sock.settimeout(timeout)
    data = b""
    while True:
        chunk = sock.recv(4096)
        if not chunk:
            return data
        data += chunk


def stdio_line():
    # The caller keeps his side open until the program hangs up: the end of
    # his input would be a lost carrier.
    p = subprocess.Popen([PROG], env=dict(os.environ, QUILLON_COM1="stdio,charset=cp437"), stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    p.stdin.write(b"hello\rQ")
    p.stdin.flush()
    out = b""
    deadline = time.monotonic() + 30
    while not out.endswith(b"BYE\r\n") and time.monotonic() < deadline:
        chunk = os.read(p.stdout.fileno(), 4096)
        if not chunk:
            break
        out += chunk
    p.stdin.close()
    check("stdio output", out, b"HELLO\rBYE\r\n")
    check("stdio exit", p.wait(timeout=30), 0)


def tcp_listen_telnet():
    p = start("tcp-listen:127.0.0.1:0")
    host, port = waiting_on(p).rsplit(":", 1)
    s = socket.create_connection((host, int(port)), timeout=10)
    s.sendall(b"ab\r\n" + bytes([255, 253, 1]) + b"c\r\0Q")
    check("tcp-listen telnet", recv_all(s), OFFERS + PROBE + b"AB\rC\rBYE\r\n")
    s.close()
    check("tcp-listen exit", p.wait(timeout=30), 0)


def tcp_listen_caller_hangs_up():
    p = start("tcp-listen:127.0.0.1:0,raw,charset=cp437")
    host, port = waiting_on(p).rsplit(":", 1)
    s = socket.create_connection((host, int(port)), timeout=10)
    s.sendall(b"x")
    s.settimeout(10)
    check("raw echo", s.recv(1), b"X")
    s.close()
    check("carrier lost exit", p.wait(timeout=30), 3)


def tcp_call_out():
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    p = start(f"tcp:127.0.0.1:{srv.getsockname()[1]},raw,charset=utf8")
    srv.settimeout(10)
    s, _ = srv.accept()
    s.sendall(bytes([255]) + b"zQ")
    # A UTF-8 caller: his 255 is no UTF-8 and goes on as it came, back as
    # the glyph of code page 437 255.
    check("tcp out", recv_all(s), "\u00a0".encode() + b"ZBYE\r\n")
    check("tcp out exit", p.wait(timeout=30), 0)
    srv.close()


def inherited_socket():
    a, b = socket.socketpair()
    p = start(f"fd:{a.fileno()},raw,charset=cp437", pass_fds=[a.fileno()])
    a.close()
    b.sendall(b"fdQ")
    check("fd", recv_all(b), b"FDBYE\r\n")
    check("fd exit", p.wait(timeout=30), 0)


def pty_line():
    p = start("pty,charset=cp437")
    name = waiting_on(p)
    fd = os.open(name, os.O_RDWR | os.O_NOCTTY)
    os.write(fd, b"p\rq\nQ")
    got = b""
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            chunk = os.read(fd, 100)
        except OSError:  # the program hung up: the master is gone
            break
        if not chunk:
            break
        got += chunk
        if got.endswith(b"BYE\r\n"):
            break
    os.close(fd)
    check("pty", got, b"P\rQ\nBYE\r\n")
    check("pty exit", p.wait(timeout=30), 0)


def unmapped():
    r = subprocess.run([PROG], env=dict(os.environ, QUILLON_COM1="tcp:nowhere"), capture_output=True,
                       timeout=30)
    check("bad setting exit", r.returncode, 2)
    check("bad setting message", b"COM1 has no UART" in r.stderr, True)


for test in (stdio_line, tcp_listen_telnet, tcp_listen_caller_hangs_up, tcp_call_out, inherited_socket,
             pty_line, unmapped):
    try:
        test()
    except Exception as e:  # a hung or crashed program is a failure, not an abort of the rest
        failures.append(f"{test.__name__}: {e!r}")

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
