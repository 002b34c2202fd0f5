# quillon-board as a door server for other boards, by RLogin: Debian's
# rlogin client in a UTF-8 tmux pane completes the form under the name the
# handshake gave (no handle asked), with a report equal byte for byte to
# golden/board_report.nfo; the handshake's other name is the handle with
# --rlogin-user client; a peer not on --rlogin-allow is refused at once and
# logged; the caller's connection gone is carrier loss, and one gone as
# his handshake ends gets no door.
import os
import signal
import socket
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import board_run as B  # noqa: E402
import caller as C  # noqa: E402
import ways as W  # noqa: E402

check = C.check

if not W.have("rlogin", "tmux"):
    print("SKIPPED: rlogin or tmux is not installed (scripts/deps.sh installs them)")
    sys.exit(77)

LISTEN = ["--listen", "127.0.0.1:0", "--listen", "rlogin://127.0.0.1:0"]


def real_client():
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=2, args=LISTEN)
        tmux = W.Tmux(work)
        try:
            expected = W.golden_report()
            # rlogin binds a privileged source port; the board takes any.
            tmux.start("rl", f"rlogin -l kelda -p {board.ports['rlogin']} 127.0.0.1")
            tmux.shows("rl", "hANDLE: [")
            screen = tmux.screen("rl")
            check("Your handle" not in screen, f"rlogin: the board asked for a handle:\n{screen}")
            check("█████" in screen and "[ZORVANiA]" in screen, f"rlogin: the logo is not UTF-8 line art:\n{screen}")
            tmux.fill_form("rl", C.ANSWERS)
            tmux.shows("rl", "CLIENT-ENDED")
            W.wait_report(board, "kelda")
            W.check_lone_call(board, "rlogin", "rlogin", expected, " level 0 ")
            user = C.show_record(board.dir, "PCEDOOR.DA0")
            check(user.get("UserName") == "KELDA", f"rlogin: drop file {user}")
        finally:
            tmux.finish()
            board.finish()


def names_and_peers():
    """Which handshake name is the handle, and who may call: a table."""
    cases = [
        # (args, bind, expect_taken, expected_handle)
        ([], "127.0.0.1", True, "door-user"),
        (["--rlogin-user", "client"], "127.0.0.1", True, "board-user"),
        (["--rlogin-allow", "127.0.0.1"], "127.0.0.2", False, None),
        (["--rlogin-allow", "127.0.0.3,::1"], "127.0.0.3", True, "door-user"),
    ]
    for args, bind, taken, handle in cases:
        with tempfile.TemporaryDirectory() as work:
            board = B.Board(work, nodes=1, args=["--listen", "rlogin://127.0.0.1:0"] + args)
            what = f"rlogin {args} from {bind}"
            try:
                c = W.RloginCaller(board.ports["rlogin"], server_user="door-user", client_user="board-user",
                                   bind=bind)
                if taken:
                    c.wait_for(C.field_start(0))
                    check(getattr(c, "acked_with", None) == b"\0", f"{what}: the call was not taken with a NUL")
                    check(b"Your handle" not in c.stream(), f"{what}: a handle was asked")
                    c.close()
                    (line,) = board.wait_log(1)
                    check(f'handle "{handle}" level 99 ' in line and line.endswith(f"via rlogin from {bind}"),
                          f"{what}: calls.log {line}")
                else:
                    start = time.monotonic()
                    check(c.wait_closed(5) and not c.stream(), f"{what}: not refused at once: {c.stream()!r}")
                    check(time.monotonic() - start < 2, f"{what}: the refusal took {time.monotonic() - start:.1f} s")
                    c.close()
                    (line,) = board.wait_log(1)
                    check(line.endswith("refused: RLogin not allowed from there via rlogin from 127.0.0.2"),
                          f"{what}: calls.log {line}")
                    check(board.doors() == [], f"{what}: a door started")
            finally:
                board.finish()


def bad_handshakes():
    """What is no RLogin handshake, and one never finished, are refused
    and logged; the board goes on."""
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=1, args=["--listen", "rlogin://127.0.0.1:0"])
        try:
            port = board.ports["rlogin"]
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(b"GET / HTTP/1.1\r\n\r\n")
            s.settimeout(5)
            check(s.recv(100) == b"", "a handshake without its NUL: not closed")
            s.close()
            t = socket.create_connection(("127.0.0.1", port))
            t.sendall(b"\0root\0kel")
            t.settimeout(15)
            start = time.monotonic()
            check(t.recv(100) == b"", "an unfinished handshake: not closed")
            waited = time.monotonic() - start
            check(8 <= waited <= 13, f"an unfinished handshake closed after {waited:.1f} s, not at 10 s")
            t.close()
            lines = board.wait_log(1)
            check("refused: not an RLogin handshake via rlogin from 127.0.0.1" in lines[0], f"log {lines}")
            check("refused: handshake not finished in 10 s via rlogin from 127.0.0.1" in lines[1], f"log {lines}")
            c = W.RloginCaller(port)
            c.wait_for(C.field_start(0))
            c.close()
        finally:
            board.finish()


def gone_at_once():
    """A caller whose whole handshake, keys typed ahead and hang-up all
    reach the board before it reads his first byte (it is stopped while
    they come): no door starts on his dead line; calls.log says he left
    before it did, however much he typed; the board goes on."""
    cases = [
        # (typed ahead, what calls.log says)
        (b"", 'node 0 handle "kelda" caller left before the door started via rlogin from 127.0.0.1'),
        (b"x" * 600, 'node 0 handle "kelda" caller left before the door started via rlogin from 127.0.0.1'),
    ]
    for keys, expected in cases:
        with tempfile.TemporaryDirectory() as work:
            board = B.Board(work, nodes=1, args=["--listen", "rlogin://127.0.0.1:0"])
            what = f"gone at once with {len(keys)} keys typed ahead"
            try:
                os.kill(board.proc.pid, signal.SIGSTOP)
                try:
                    s = socket.create_connection(("127.0.0.1", board.ports["rlogin"]))
                    s.sendall(b"\0root\0kelda\0xterm/38400\0" + keys)
                    s.close()
                finally:
                    os.kill(board.proc.pid, signal.SIGCONT)
                (line,) = board.wait_log(1)
                check(line.endswith(expected), f"{what}: calls.log {line}")
                check(not os.path.exists(os.path.join(board.dir, "nodes", "0", "door.log")),
                      f"{what}: a door was started")
                c = W.RloginCaller(board.ports["rlogin"])
                c.wait_for(C.field_start(0))
                c.close()
            finally:
                board.finish()


for case in (real_client, names_and_peers, bad_handshakes, gone_at_once):
    # A case named on the command line runs alone.
    if not sys.argv[1:] or case.__name__ in sys.argv[1:]:
        C.run_case(case, C.failures)
C.report(C.failures)
