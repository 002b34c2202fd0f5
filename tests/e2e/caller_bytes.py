# A whole call, byte for byte: what a telnet caller receives from the title
# screen to the closing screen must not change when the machinery under the
# door does (drivers, interrupts, idle, batching). The reference stream is
# tests/e2e/golden/whole_call.bin, the call of a terminal that answers
# nothing; one that answers the character set probe from its top left
# corner gets the same stream with the probe's cells blanked there. The
# same call typed at a typist's pace and pasted in one go must both give it.
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller as C  # noqa: E402

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden", "whole_call.bin")
# The door asks where the cursor is around a middle dot, then blanks the
# dot's cells: back over two cells when nobody answered, at the reported
# position when the terminal did (a code page 437 one: two cells).
PROBE = b"\x1b[6n\xc2\xb7\x1b[6n"
BLANKED = {False: b"\b\b  \b\b", True: b"\x1b[1;1H  \x1b[1;1H"}
failures = C.failures
check = C.check


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def call_at(pace, answers):
    def case():
        with open(GOLDEN, "rb") as f:
            golden = f.read()
        if not check(golden.startswith(PROBE + BLANKED[False]), "the golden stream does not start with the probe"):
            return
        want = PROBE + BLANKED[answers] + golden[len(PROBE + BLANKED[False]):]
        with tempfile.TemporaryDirectory() as work:
            C.make_board(work)
            door = C.Door(work)
            try:
                c = C.Caller(door.waiting_port(), pace=pace, answers=answers)
                C.fill_form(c, C.ANSWERS)
                level = door.wait(60)
                check(level == 0, f"{case.__name__}: level {level}")
                check(c.wait_closed(10), f"{case.__name__}: the door did not close the connection")
                got = c.stream()
                if got != want:
                    at = first_difference(got, want)
                    check(False, f"{case.__name__}: {len(got)} bytes against {len(want)}, first difference at {at}: "
                                 f"got {got[max(0, at - 40):at + 40]!r}, want {want[max(0, at - 40):at + 40]!r}")
            finally:
                door.finish()
    case.__name__ = f"call_at_pace_{pace}{'' if answers else '_answering_nothing'}"
    return case


for answers in (True, False):
    for pace in (0.002, 0.0):
        C.run_case(call_at(pace, answers), failures)
C.report(failures)
