# quillon-board with more callers than the door has node numbers: 24
# telnet callers at once on nodes 0 to 23, each filling the form. Every
# call is logged on the node its caller was greeted with, every report is
# whole and his own, and the callers beyond the tenth each had a board
# directory of their own: his PCEDOOR.DA<n> there names him, the door ran
# with a node of its own (-N0 to -N9), and the sysop's EXPRESS.CF<n> for
# that door node reached him as a copy, never changed.
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import board_run as B  # noqa: E402
import caller as C  # noqa: E402

failures = C.failures
check = C.check

CALL_LINE = re.compile(r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+) handle "([^"]*)" (.*?) minutes-left (-?\d+) '
                       r'duration (\d\d:\d\d:\d\d) report (\S+)')
NODES = 24


def many_callers():
    with tempfile.TemporaryDirectory() as work:
        board = B.Board(work, nodes=NODES, args=["--name", "ZORVANIA"])
        try:
            tool = C.binary("quillon-dropfile")
            own = os.path.join(board.dir, "EXPRESS.CF3")
            subprocess.run([tool, "create", own, "BoardName=SYSOPS OWN"], check=True, stdout=subprocess.DEVNULL)
            with open(own, "rb") as f:
                sysops = f.read()
            handles = [f"caller{i:02d}" for i in range(NODES)]
            greeted = {}
            errors = []

            def call(i):
                try:
                    c = C.Caller(board.port)
                    c.wait_for(b"Your handle: ", timeout=60)
                    m = re.search(rb"node (\d+)\.\r\n", c.stream())
                    greeted[handles[i]] = int(m.group(1)) if m else None
                    c.type(handles[i] + "\r\n")
                    answers = list(C.ANSWERS)
                    answers[0] = handles[i]
                    C.fill_form(c, answers, timeout=60)
                    if not c.wait_closed(60):
                        errors.append(f"{handles[i]}: not disconnected after the form")
                    c.close()
                except Exception as e:  # noqa: BLE001
                    errors.append(f"{handles[i]}: {e}")

            C.at_once(call, [(i,) for i in range(NODES)], 240)
            if not check(not errors, f"many callers: {errors}"):
                return
            done = [m.groups() for m in map(CALL_LINE.match, board.wait_log(NODES, timeout=60)) if m]
            check(sorted(int(n) for n, *_ in done) == list(range(NODES)), f"many callers: nodes {done}")
            for node, handle, outcome, _, _, report in done:
                check(greeted.get(handle) == int(node),
                      f"{handle}: greeted on node {greeted.get(handle)}, logged on node {node}")
                check(outcome == "level 0", f"{handle}: {outcome}")
                name = report.removeprefix("reports/")
                check(name.endswith(f"-node{node}.NFO") and B.whole_report(board.report(name), handle),
                      f"{handle}: report {report} not whole or not his")
            check(len(board.reports()) == NODES, f"many callers: reports {board.reports()}")

            by_node = {int(n): h for n, h, *_ in done}
            for node in range(10, NODES):
                own_dir = os.path.join(board.dir, "nodes", str(node), "board")
                door_node = node % 10
                user = C.show_record(own_dir, f"PCEDOOR.DA{door_node}")
                check(user.get("UserName") == by_node.get(node, "?").upper() and user.get("Node") == str(node),
                      f"node {node}: its own drop file holds {user.get('UserName')!r} node {user.get('Node')!r}")
                cfg = C.show_record(own_dir, f"EXPRESS.CF{door_node}")
                want = "SYSOPS OWN" if door_node == 3 else "ZORVANIA"
                check(cfg.get("BoardName") == want, f"node {node}: configuration {cfg.get('BoardName')!r}")
                with open(os.path.join(board.dir, "nodes", str(node), "door.log"), "rb") as f:
                    log = f.read()
                check(b"PCEDOOR" not in log, f"node {node}: the door said {log[:200]!r}")
            with open(own, "rb") as f:
                check(f.read() == sysops, "many callers: the sysop's EXPRESS.CF3 was changed")
            # Nodes 0 to 9 keep their files in BOARDDIR, as a board of ten does.
            for node in range(10):
                user = C.show_record(board.dir, f"PCEDOOR.DA{node}")
                check(user.get("UserName") == by_node.get(node, "?").upper(),
                      f"node {node}: BOARDDIR's drop file holds {user.get('UserName')!r}")
            check(board.stop() == 0, "many callers: the board's exit code")
        finally:
            board.finish()


C.run_case(many_callers, failures)
C.report(failures)
