# A door that cannot be started (its program no longer runs: here it lost
# its execute bits while the board ran, as after a botched upgrade): the
# caller is told and let go, calls.log and the board's stderr say so and
# name the node's door.log, which holds the reason, and the node is free
# again: once the program runs again the next caller gets the form there.
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import board_run as B  # noqa: E402
import caller as C  # noqa: E402

failures = C.failures
check = C.check


def door_cannot_start():
    with tempfile.TemporaryDirectory() as work:
        door = os.path.join(work, "quillon")
        shutil.copy(C.binary("quillon"), door)
        board = B.Board(work, nodes=1, args=["--door", door])
        try:
            os.chmod(door, 0o644)
            c = C.Caller(board.port)
            c.wait_for(b"Your handle: ")
            c.type("unlucky\r\n")
            c.wait_for(b"The door cannot be started just now. Please call again later.\r\n")
            check(c.wait_closed(10), "not started: the caller was not disconnected")
            c.close()
            (line,) = board.wait_log(1)
            check(' node 0 handle "unlucky" door not started (see nodes/0/door.log) ' in line,
                  f"not started: calls.log {line}")
            check(b"node 0: the door could not be started (see nodes/0/door.log)" in board.stderr(),
                  f"not started: stderr {board.stderr()!r}")
            with open(os.path.join(board.dir, "nodes", "0", "door.log"), "rb") as f:
                why = f.read()
            check(b"the door could not start (" + door.encode() + b": Permission denied)" in why,
                  f"not started: door.log {why!r}")
            os.chmod(door, 0o755)
            again = board.call("lucky")
            again.close()
            check(board.proc.poll() is None, "not started: the board ended")
        finally:
            board.finish()


C.run_case(door_cannot_start, failures)
C.report(failures)
