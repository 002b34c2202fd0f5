# A remote caller fills the form over telnet on a loopback socket: what he
# sees, rendered by an independent terminal emulator, is what the local
# screen shows (characters and colours, cell by cell), and the answer file
# is byte for byte the one a local run with the same answers writes.
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller as C  # noqa: E402

C.ensure_pyte()
failures = C.failures
check = C.check


def typed_value(text, width):
    """What the field editor keeps: upper case; keys past the end replace
    the last character."""
    text = text.upper()
    return text if len(text) <= width else text[:width - 1] + text[-1]


def whole_call():
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work)
        door = C.Door(work)
        try:
            c = C.Caller(door.waiting_port())
            C.fill_form(c, C.ANSWERS)
            level = door.wait(60)
            check(level == 0, f"whole call: level {level}")
            check(c.wait_closed(10), "whole call: the door did not close the connection")
            check(c.agreed(C.DO, C.ECHO) and c.agreed(C.WILL, C.BINARY) and c.agreed(C.DO, C.BINARY),
                  f"telnet options not agreed: {c.negotiation}")
            stream = c.stream()

            local = door.screen()
            for name, vt in C.TERMINALS.items():
                # The filled form, as the caller saw it before the closing screen.
                form = C.render(stream[:stream.rfind(b"\x1b[2J")], vt=vt)
                for (col, row, width), text in zip(C.FORM_FIELDS, C.ANSWERS):
                    shown = C.row_text(form, row - 1)[col - 1:col - 1 + width].rstrip()
                    check(shown == typed_value(text, width),
                          f"{name}: field at {col},{row}: caller sees {shown!r}, typed {text!r}")

                # The closing screen on both sides.
                final = C.render(stream, vt=vt)
                diffs = C.compare_screens(final, local)
                check(not diffs, f"{name}: closing screen differs:\n  " + "\n  ".join(diffs[:20]))
                check(any("ZVA bRiNGS" in C.row_text(final, r) for r in range(final.lines)),
                      f"{name}: the caller never saw the closing screen")

            with open(os.path.join(work, "QUILLON.NFO"), "rb") as f:
                remote_nfo = f.read()
            check(remote_nfo == C.local_answer_file(C.ANSWERS),
                  "QUILLON.NFO of the remote call differs from the local run's")
            check(C.show_record(work)["MinutesAllowed"] in ("60", "59"),
                  "the drop file did not get the time left back")
            c.close()
        finally:
            door.finish()


def left_in_the_last_field():
    """The caller stops in the middle of the last field and the door times
    him out: both screens hold the whole form, his answers, the warning and
    the timeout line, in the same colours."""
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work)
        # 20 times real time: the warning after 6 s, the timeout after 9 s.
        door = C.Door(work, env={"QUILLON_CLOCK": "1995-06-15T12:00:00@20"})
        try:
            c = C.Caller(door.waiting_port())
            C.fill_form(c, C.ANSWERS[:16])
            c.wait_for(C.field_start(16))
            c.type("zv")
            c.wait_for(b"Inactivity occured at", timeout=60)
            level = door.wait(30)
            check(level == 0, f"timed out call: level {level}")
            check(c.wait_closed(10), "timed out call: the connection stayed open")
            local = door.screen()
            for name, vt in C.TERMINALS.items():
                screen = C.render(c.stream(), vt=vt)
                diffs = C.compare_screens(screen, local)
                check(not diffs, f"{name}: form screen differs:\n  " + "\n  ".join(diffs[:20]))
                coloured = sum(1 for r in range(screen.lines - C.BAR_ROWS) for cell in screen.buffer[r].values()
                               if (cell.data or " ") != " " and C.caller_attr(cell) is not None)
                check(coloured > 500, f"{name}: only {coloured} cells had colours to compare")
                texts = [C.row_text(screen, r) for r in range(screen.lines)]
                check(any("ZVA:  [ZV" + C.glyph(0xFA) in t for t in texts),
                      f"{name}: the half-typed answer is not shown")
                check(any("MARLOX: Inactivity occured at" in t for t in texts),
                      f"{name}: no timeout line on the caller's screen")
            c.close()
        finally:
            door.finish()


for case in (whole_call, left_in_the_last_field):
    C.run_case(case, failures)
C.report(failures)
