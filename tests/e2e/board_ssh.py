# quillon-board's SSH way in, with Debian's OpenSSH client (ssh -tt) in a
# UTF-8 tmux pane: the user name is the handle and the form is completed
# with a report equal byte for byte to golden/board_report.nfo; a 100-column
# window gets the form with each row ended explicitly (a window change
# during the call: board_ways.py); "guest" is asked for a handle; the host
# key is made once (mode 0600, its fingerprint printed) and the same after
# a restart; a command, a subsystem, port forwarding, and a handshake never
# finished are refused and logged; the client gone is carrier loss.
import os
import re
import socket
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import board_run as B  # noqa: E402
import caller as C  # noqa: E402
import ways as W  # noqa: E402

check = C.check

if not W.have("ssh", "ssh-keygen", "tmux"):
    print("SKIPPED: OpenSSH's client or tmux is not installed (scripts/deps.sh installs them)")
    sys.exit(77)

LISTEN = ["--listen", "127.0.0.1:0", "--listen", "ssh://127.0.0.1:0"]


def fingerprint(board):
    m = re.search(rb"SSH host key (\S+)( \(new\))?, fingerprint (SHA256:\S+)", board.stderr())
    return (m.group(1).decode(), bool(m.group(2)), m.group(3).decode()) if m else (None, None, None)


def whole_form():
    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home")
        os.makedirs(home)
        board = B.Board(work, nodes=2, args=LISTEN)
        tmux = W.Tmux(work)
        try:
            expected = W.golden_report()
            tmux.start("ssh", W.ssh_command(board.ports["ssh"], "kelda", home))
            tmux.shows("ssh", "hANDLE: [")
            screen = tmux.screen("ssh")
            check("Your handle" not in screen, f"ssh: the board asked for a handle:\n{screen}")
            check("█████" in screen and "[ZORVANiA]" in screen, f"ssh: the logo is not UTF-8 line art:\n{screen}")
            tmux.fill_form("ssh", C.ANSWERS)
            tmux.shows("ssh", "CLIENT-ENDED")
            W.check_lone_call(board, "ssh", "ssh", expected, ' handle "kelda" level 0 ')
        finally:
            tmux.finish()
            board.finish()


def wide_window():
    """100 columns: the door ends every form row itself (on 80 columns the
    rows run into each other at the margin), and the caller closing his
    client is carrier loss."""
    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home")
        os.makedirs(home)
        board = B.Board(work, nodes=1, args=["--listen", "ssh://127.0.0.1:0"])
        tmux = W.Tmux(work)
        try:
            tmux.start("wide", W.ssh_command(board.ports["ssh"], "kelda", home), columns=100, rows=30)
            tmux.shows("wide", "hANDLE: [")
            rows = tmux.rows("wide")
            check(rows[11].rstrip().endswith("rEALNAME: [" + "·" * 29 + "]") and rows[12].startswith("aDDRESS: ["),
                  "ssh 100 columns: the form's rows are not where the form puts them:\n" + "\n".join(rows))
            check(all(len(r.rstrip()) <= 80 for r in rows), "ssh 100 columns: a row runs on:\n" + "\n".join(rows))
            tmux.kill("wide")
            line = board.wait_log(1)[0]
            check(' handle "kelda" level 99 ' in line, f"ssh closed: not carrier loss: {line}")
        finally:
            tmux.finish()
            board.finish()


def host_key():
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=1, args=["--listen", "ssh://127.0.0.1:0"])
        try:
            path, made, first = fingerprint(board)
            check(path == os.path.join(board.dir, "ssh_host_ed25519_key") and made, f"host key: {board.stderr()!r}")
            mode = stat.S_IMODE(os.stat(path).st_mode)
            check(mode == 0o600, f"host key mode {mode:o}")
            out = subprocess.run(["ssh-keygen", "-l", "-f", path], capture_output=True, text=True).stdout
            check(first in out and "ED25519" in out, f"host key: ssh-keygen says {out!r}, the board {first}")
            check(board.stop() == 0, "host key: the board's exit code")
        finally:
            board.finish()
        again = B.Board(work, nodes=1, args=["--listen", "ssh://127.0.0.1:0"])
        try:
            _, made, second = fingerprint(again)
            check(second == first and not made, f"host key after a restart: {first} then {second}, made {made}")
            # The client that knows the board from the first start knows it again.
            home = os.path.join(work, "home")
            os.makedirs(home, exist_ok=True)
            kh = os.path.join(home, "known_hosts")
            keyscan = subprocess.run(["ssh-keygen", "-y", "-f", path], capture_output=True, text=True).stdout
            with open(kh, "w") as f:
                f.write(f"[127.0.0.1]:{again.ports['ssh']} {keyscan}")
            r = subprocess.run(["ssh", "-F", "/dev/null", "-o", "StrictHostKeyChecking=yes", "-o",
                                f"UserKnownHostsFile={kh}", "-o", "BatchMode=yes", "-p", str(again.ports["ssh"]),
                                "kelda@127.0.0.1", "true"], capture_output=True, text=True, timeout=30,
                               env=dict(os.environ, HOME=home))
            check("REMOTE HOST IDENTIFICATION HAS CHANGED" not in r.stderr and "Host key verification failed"
                  not in r.stderr, f"host key: the client did not know the board again: {r.stderr}")
        finally:
            again.finish()


def refusals():
    """What a door server's SSH caller may not do, each logged."""
    cases = [
        # (ssh's arguments after the host, the log's reason)
        (["ls"], "asked to run a command"),
        (["-s", "sftp"], "asked for the subsystem sftp"),
        (["-N", "-o", "ExitOnForwardFailure=yes", "-R", "0:127.0.0.1:9"], "asked for port forwarding"),
    ]
    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home")
        os.makedirs(home)
        board = B.Board(work, nodes=1, args=["--listen", "ssh://127.0.0.1:0"])
        try:
            port = board.ports["ssh"]
            for i, (extra, why) in enumerate(cases):
                cmd = ["ssh", "-F", "/dev/null", "-o", "StrictHostKeyChecking=no", "-o",
                       f"UserKnownHostsFile={home}/kh", "-o", "BatchMode=yes", "-p", str(port)]
                host_at = 0 if extra[0] != "-s" else 1
                args = extra[:host_at] + ["kelda@127.0.0.1"] + extra[host_at:] if extra[0] != "-N" else \
                    extra + ["kelda@127.0.0.1"]
                r = subprocess.run(cmd + args, capture_output=True, text=True, timeout=30,
                                   env=dict(os.environ, HOME=home))
                check(r.returncode != 0, f"ssh {extra}: the client ended well: {r.stderr}")
                lines = board.wait_log(i + 1)
                check(lines[i].endswith(f"refused: {why} via ssh from 127.0.0.1"), f"ssh {extra}: log {lines}")
            check(board.doors() == [], "ssh refusals: a door started")
            # A connection that never finishes its handshake.
            s = socket.create_connection(("127.0.0.1", port))
            s.settimeout(15)
            start = time.monotonic()
            got = b""
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    break
                got += chunk
            waited = time.monotonic() - start
            check(got.startswith(b"SSH-2.0-") and 8 <= waited <= 13, f"no handshake: closed after {waited:.1f} s")
            s.close()
            lines = board.wait_log(len(cases) + 1)
            check(lines[-1].endswith("refused: handshake not finished in 10 s via ssh from 127.0.0.1"), f"{lines}")
        finally:
            board.finish()


def asked_names():
    """Names that are no handle: the board asks, as of a telnet caller."""
    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home")
        os.makedirs(home)
        board = B.Board(work, nodes=1, args=["--listen", "ssh://127.0.0.1:0", "--ask-handle-for", "guest,visitor"])
        tmux = W.Tmux(work)
        try:
            for i, user in enumerate(["Guest", "visitor"]):
                tmux.start(user, W.ssh_command(board.ports["ssh"], user, home))
                tmux.shows(user, "Your handle:")
                tmux.type(user, f"caller{i}\r")
                tmux.shows(user, "hANDLE: [")
                tmux.kill(user)
                line = board.wait_log(i + 1)[i]
                check(f' handle "caller{i}" level 99 ' in line, f"ssh {user}: {line}")
        finally:
            tmux.finish()
            board.finish()


for case in (whole_form, wide_window, host_key, refusals, asked_names):
    # A case named on the command line runs alone.
    if not sys.argv[1:] or case.__name__ in sys.argv[1:]:
        C.run_case(case, C.failures)
C.report(C.failures)
