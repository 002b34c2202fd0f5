# quillon-board with real telnet callers on loopback: ten at once on ten
# nodes and an eleventh turned away, a door that crashes, a caller who pastes
# his handle and the form's first answer in one go, a caller who never gives
# a handle, callers who hang up before their door starts, and SIGTERM with
# a call in progress.
import os
import re
import signal
import socket
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import board_run as B  # noqa: E402
import caller as C  # noqa: E402

failures = C.failures
check = C.check


CALL_LINE = re.compile(r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+) handle "([^"]*)" (.*?) minutes-left (-?\d+) '
                       r'duration (\d\d:\d\d:\d\d) report (\S+) via telnet from 127\.0\.0\.1$')


def calls(lines):
    return [m.groups() for m in map(CALL_LINE.match, lines) if m]


def ten_at_once():
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=10)
        try:
            handles = [f"caller{i}" for i in range(10)]
            callers = [None] * 10
            errors = []

            def connect(i):
                try:
                    callers[i] = board.call(handles[i])
                except Exception as e:  # noqa: BLE001
                    errors.append(f"{handles[i]}: {e}")

            C.at_once(connect, [(i,) for i in range(10)], 60)
            if not check(not errors, f"ten at once: {errors}"):
                return
            check(len(board.doors()) == 10, f"ten at once: {len(board.doors())} doors running")

            eleventh = C.Caller(board.port)
            eleventh.wait_for(b"Sorry, all 10 nodes of this board are busy. Please call again later.\r\n")
            check(eleventh.wait_closed(10), "eleventh caller: not disconnected")
            check(b"Your handle" not in eleventh.stream(), "eleventh caller: asked for a handle")
            eleventh.close()

            def fill(i):
                try:
                    answers = list(C.ANSWERS)
                    answers[0] = handles[i]
                    C.fill_form(callers[i], answers)
                    if not callers[i].wait_closed(30):
                        errors.append(f"{handles[i]}: not disconnected after the form")
                except Exception as e:  # noqa: BLE001
                    errors.append(f"{handles[i]}: {e}")

            C.at_once(fill, [(i,) for i in range(10)], 120)
            check(not errors, f"ten at once, the forms: {errors}")

            lines = board.wait_log(11)
            check(sum("refused: all 10 nodes busy" in line for line in lines) == 1, f"ten at once: log {lines}")
            done = calls(lines)
            check(sorted(int(n) for n, *_ in done) == list(range(10)), f"ten at once: nodes {done}")
            check(all(outcome == "level 0" and report != "-" for _, _, outcome, _, _, report in done),
                  f"ten at once: calls {done}")
            reports = board.reports()
            check(len(reports) == 10, f"ten at once: reports {reports}")
            # Reports and the log name the callers: the board's user alone reads them.
            modes = {name: stat.S_IMODE(os.stat(os.path.join(board.dir, name)).st_mode)
                     for name in ["calls.log"] + [f"reports/{r}" for r in reports]}
            check(all(m == 0o600 for m in modes.values()),
                  f"ten at once: modes {[(n, oct(m)) for n, m in modes.items() if m != 0o600]}")
            for _, handle, _, _, _, report in done:
                name = report.removeprefix("reports/")
                check(name in reports and B.whole_report(board.report(name), handle),
                      f"ten at once: {handle}'s report {name} is not whole")
                check(re.fullmatch(r"QUILLON-\d{8}-\d{6}-node\d+\.NFO", name), f"ten at once: report name {name}")
            for c in callers:
                c.close()
            check(board.doors() == [], f"ten at once: doors left {board.doors()}")
            check(board.stop() == 0, "ten at once: the board's exit code")
        finally:
            board.finish()


def crashing_door():
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=1)
        try:
            c = board.call("victim")
            (door,) = board.doors()
            os.kill(door, signal.SIGKILL)
            c.wait_for(b"The door stopped unexpectedly. Goodbye.\r\n")
            check(c.wait_closed(10), "crash: the caller was not disconnected")
            c.close()
            line = board.wait_log(1)[0]
            check('node 0 handle "victim" crashed (signal 9)' in line, f"crash: log {line}")
            # The node is free again and the board still answers.
            again = board.call("next")
            again.close()
            lines = board.wait_log(2)
            check(calls(lines)[1][:3] == ("0", "next", "level 99"), f"crash, next call: log {lines}")
            check(board.proc.poll() is None, "crash: the board ended")
        finally:
            board.finish()


def pasted_handle():
    """Handle (with a typing error put right) and Enter as CR LF arrive in
    one packet: the board takes the whole line end, so the form's first
    field starts empty."""
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=1)
        try:
            c = C.Caller(board.port)
            c.wait_for(b"Your handle: ")
            c.send(b"kelx\x7fda\r\n")
            c.wait_for(b"kelx\b \bda\r\n")
            c.wait_for(C.field_start(0))
            C.fill_form(c, ["first answer"] + C.ANSWERS[1:])
            check(c.wait_closed(30), "paste: not disconnected after the form")
            c.close()
            (call,) = calls(board.wait_log(1))
            check(call[1] == "kelda" and call[2] == "level 0", f"paste: {call}")
            text = board.report(call[5].removeprefix("reports/"))
            check(b"hANDLE   : FIRST ANSWER\r\n" in text,
                  "paste: the first field did not get what the caller typed (the handle's LF reached the door?)")
            user = C.show_record(board.dir, "PCEDOOR.DA0")
            check(user.get("UserName") == "KELDA" and user.get("Node") == "0", f"paste: drop file {user}")
        finally:
            board.finish()


def no_handle():
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=1, args=["--handle-timeout", "1"])
        try:
            c = C.Caller(board.port)
            c.wait_for(b"No handle given in time. Goodbye.\r\n", timeout=15)
            check(c.wait_closed(10), "no handle: not disconnected")
            c.close()
            # The node he held is free for the next caller.
            nxt = C.Caller(board.port)
            nxt.wait_for(b"Your handle: ")
            nxt.close()
            check(any("node 0 no handle given in time" in line for line in board.wait_log(1)),
                  f"no handle: log {board.log()}")
        finally:
            board.finish()


# Ways a caller leaves before his door starts: what he sends after
# "Your handle: " before he hangs up, and the handle his calls.log line
# names (None: none given).
LEAVES = [
    (b"", None),
    (b"kel", None),
    (b"kelda\r", "kelda"),
    (b"kelda\r\n", "kelda"),
    (b"kel\x7fda\r\x00", "keda"),
]


def every_call_logged():
    """Each caller who held a node leaves one calls.log line naming it,
    and the handle when he gave one, however early he hangs up; each time
    the node is free again for the next caller."""
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=1)
        try:
            tries = [leave for leave in LEAVES for _ in range(3)]
            for n, (keys, handle) in enumerate(tries, 1):
                c = C.Caller(board.port)
                c.wait_for(b"Your handle: ")
                c.send(keys)
                c.close()
                lines = board.wait_log(n)
                line = lines[-1]
                if handle is None:
                    ok = line.endswith(" node 0 caller left before giving a handle via telnet from 127.0.0.1")
                else:
                    ok = f' node 0 handle "{handle}" ' in line
                check(ok and len(lines) == n, f"left after {keys!r}: log {lines[-2:]}")
        finally:
            board.finish()


def slow_caller_holds_nobody_up():
    """One caller sits at the prompt with half a handle typed (and has shut
    his reading window); another gets his node, fills the form and is
    reported meanwhile; the first then goes on as if nothing happened."""
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=2)
        try:
            slow = C.Caller(board.port, rcvbuf=1024)
            slow.wait_for(b"Your handle: ")
            slow.type("slo")
            slow.wait_for(b"slo")
            slow.stop_reading()
            quick = board.call("quick")
            C.fill_form(quick, C.ANSWERS)
            check(quick.wait_closed(30), "slow caller: the quick one was not disconnected")
            quick.close()
            (call,) = calls(board.wait_log(1))
            check(call[1] == "quick" and call[5] != "-", f"slow caller: {call}")
            slow.resume_reading()
            slow.type("w\r")
            slow.wait_for(C.field_start(0))
            slow.close()
            check(calls(board.wait_log(2))[1][:3] == ("0", "slow", "level 99"), f"slow caller: log {board.log()}")
        finally:
            board.finish()


def board_configuration():
    """The sysop's own EXPRESS.CF<n> is left byte for byte; a node without
    one gets the board's name, BOARDDIR as its text directory and the
    colours quillon-dropfile gives a new configuration."""
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=2, args=["--name", "ZORVANIA"])
        try:
            tool = C.binary("quillon-dropfile")
            own = os.path.join(board.dir, "EXPRESS.CF0")
            subprocess.run([tool, "create", own, "BoardName=SYSOPS OWN", "SysopChatColor=x"], check=True,
                           stdout=subprocess.DEVNULL)
            with open(own, "rb") as f:
                before = f.read()
            first = board.call("first")
            second = board.call("second")
            first.close()
            second.close()
            board.wait_log(2)
            with open(own, "rb") as f:
                check(f.read() == before, "configuration: the sysop's EXPRESS.CF0 was changed")
            made = C.show_record(board.dir, "EXPRESS.CF1")
            subprocess.run([tool, "create", os.path.join(work, "fresh.cf"), "--kind", "config"], check=True, stdout=subprocess.DEVNULL)
            shown = subprocess.run([tool, "show", os.path.join(work, "fresh.cf"), "--kind", "config"], check=True,
                                   capture_output=True).stdout.decode("latin-1")
            fresh = dict(line.split("=", 1) for line in shown.splitlines() if "=" in line)
            check(made.get("BoardName") == "ZORVANIA" and made.get("TextPath") == board.dir + "/",
                  f"configuration: {made.get('BoardName')!r} {made.get('TextPath')!r}")
            colours = ["PipeColor1", "PipeColor2", "PipeColor3", "PipeColor4", "SysopChatColor", "UserChatColor"]
            check([made.get(k) for k in colours] == [fresh.get(k) for k in colours] and fresh.get("UserChatColor"),
                  f"configuration: colours {[made.get(k) for k in colours]}, new files get "
                  f"{[fresh.get(k) for k in colours]}")
        finally:
            board.finish()


def spy_keys(path, keys):
    """Keys as the sysop's, through the node's console (as quillon-spy
    sends them)."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    s.connect(path)
    greeting = s.recv(8)
    s.sendall(b"W\x00\x19\x00\x50")
    for k in keys:
        s.sendall(b"K" + bytes([len(k)]) + k)
    return s, greeting


def back_to_the_board():
    """The sysop gives the caller two minutes more, then sends him back to
    the board (level 1, the line kept): the board reads the minutes the
    door wrote back, says goodbye itself and disconnects him."""
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=1, args=["--spy", "--minutes", "30"])
        try:
            c = board.call("returning")
            console, greeting = spy_keys(os.path.join(board.dir, "nodes", "0", "spy"),
                                         [b"\x1b[1;2A", b"\x1b[1;2A", b"\x1bq"])
            check(greeting == b"QSPY OK\n", f"back to the board: console {greeting!r}")
            c.wait_for(b"Back at the board. Goodbye.\r\n")
            check(c.wait_closed(10), "back to the board: not disconnected")
            console.close()
            c.close()
            (call,) = calls(board.wait_log(1))
            check(call[2] == "level 1" and call[3] in ("31", "32"), f"back to the board: {call}")
        finally:
            board.finish()


def sigterm_with_calls():
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=2)
        try:
            in_door = board.call("staying")
            (door,) = board.doors()
            asking = C.Caller(board.port)
            asking.wait_for(b"Your handle: ")
            check(board.stop() == 0, "SIGTERM: the board's exit code")
            check(not os.path.exists(f"/proc/{door}"), "SIGTERM: the board ended before its door")
            asking.wait_for(b"The board is shutting down. Please call again later.\r\n")
            check(asking.wait_closed(10), "SIGTERM: the caller at the prompt was not disconnected")
            check(in_door.wait_closed(10), "SIGTERM: the caller in the door was not disconnected")
            lines = board.log()
            check(len(calls(lines)) == 1 and calls(lines)[0][:2] == ("0", "staying"), f"SIGTERM: log {lines}")
            check(sum(line.endswith(" node 1 board shutting down before the door started via telnet from 127.0.0.1") for line in lines) == 1,
                  f"SIGTERM: the caller at the prompt is not logged: {lines}")
            in_door.close()
            asking.close()
        finally:
            board.finish()


for case in (ten_at_once, crashing_door, pasted_handle, no_handle, every_call_logged, slow_caller_holds_nobody_up,
             board_configuration, back_to_the_board, sigterm_with_calls):
    C.run_case(case, failures)
C.report(failures)
