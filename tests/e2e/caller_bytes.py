# A whole call, byte for byte: what a telnet caller receives from the title
# screen to the closing screen must not change when the machinery under the
# door does (drivers, interrupts, idle, batching). The reference stream is
# tests/e2e/golden/whole_call.bin; the same call typed at a typist's pace and
# pasted in one go must both give it.
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller as C  # noqa: E402

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden", "whole_call.bin")
failures = C.failures
check = C.check


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def call_at(pace):
    def case():
        with open(GOLDEN, "rb") as f:
            want = f.read()
        with tempfile.TemporaryDirectory() as work:
            C.make_board(work)
            door = C.Door(work)
            try:
                c = C.Caller(door.waiting_port(), pace=pace)
                C.fill_form(c, C.ANSWERS)
                level = door.wait(60)
                check(level == 0, f"pace {pace}: level {level}")
                check(c.wait_closed(10), f"pace {pace}: the door did not close the connection")
                got = c.stream()
                if got != want:
                    at = first_difference(got, want)
                    check(False, f"pace {pace}: {len(got)} bytes against {len(want)}, first difference at {at}: "
                                 f"got {got[max(0, at - 40):at + 40]!r}, want {want[max(0, at - 40):at + 40]!r}")
            finally:
                door.finish()
    case.__name__ = f"call_at_pace_{pace}"
    return case


for pace in (0.002, 0.0):
    C.run_case(call_at(pace), failures)
C.report(failures)
