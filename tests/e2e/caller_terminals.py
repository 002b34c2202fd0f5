# Callers on the terminals of today: a live emulator (pyte, VT-type) plays
# the caller's terminal, answers the door's cursor position reports and, if
# asked, reports its window size over telnet. A UTF-8 terminal reads the
# form's cells as U+00B7, a code page 437 one gets code page 437, a window
# 100 columns wide shows every form row at its table row, and a narrow one
# is told. What a UTF-8 caller types reaches the report in code page 437.
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller as C  # noqa: E402

failures = C.failures
check = C.check


class Terminal(C.Caller):
    """A telnet caller whose screen is a live emulator fed with every byte:
    UTF-8 or code page 437, cursor position reports answered as his
    terminal would (unless `answers` is false), and his window size
    reported when the door asks (with `naws`; a client without it refuses)."""

    def __init__(self, port, utf8, cols=80, rows=25, naws=False, answers=True):
        self.naws = naws
        super().__init__(port, charset="utf8" if utf8 else "cp437", answers=answers, cols=cols, rows=rows,
                         whole_screen=True)

    def _negotiate(self, verb, option, replies):
        if option == C.NAWS and not self.naws:
            if verb == C.DO:
                replies += bytes([C.IAC, C.WONT, C.NAWS])
            return
        super()._negotiate(verb, option, replies)


DOT = "\u00b7"


def cells(n):
    return "[" + DOT * n + "]"


# The form's rows 12 to 21 as the table has them.
FORM_ROWS = {
    12: "hANDLE: " + cells(28) + " rEALNAME: " + cells(29),
    13: "aDDRESS: " + cells(27) + " ziPCODE: " + cells(4) + " hOMEPHONE: " + cells(12),
    14: "wHAT aRE yOU aPPLYiNG fOR: " + cells(51),
    15: "wHY dO yOU wANNA bECOME a mEMBER?: " + cells(43),
    16: "nAME sOME rEFERENCES: " + cells(56),
    17: "yEARS mODEMiNG: " + cells(2) + "  aGE: " + cells(2),
    18: "nAME sOME bOARDS yOU viSiT: " + cells(50),
    19: "sAY wHAT tHiS eXPRESiONS sTAND fOR:",
    20: "KRT: " + cells(17) + "  B1X: " + cells(17) + "  MOSS: " + cells(17),
    21: "VNQ: " + cells(17) + "  TZL: " + cells(17) + "  ZVA:  " + cells(17),
}


def call(name, charset, utf8, cols=80, naws=False, answers=True, typed=None):
    """One call: the form as the caller's terminal shows it when the first
    field waits, then the answers typed; returns (stream, report, terminal
    rows at the form)."""
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work)
        line = "tcp-listen:127.0.0.1:0" + (f",charset={charset}" if charset else "")
        door = C.Door(work, line=line)
        try:
            t = Terminal(door.waiting_port(), utf8, cols=cols, naws=naws, answers=answers)
            t.wait_for(C.field_start(0))
            form = t.rows_text()
            C.fill_form(t, typed or C.ANSWERS, timeout=30)
            check(door.wait(60) == 0, f"{name}: the door did not end with level 0")
            t.wait_closed(10)
            with open(os.path.join(work, "QUILLON.NFO"), "rb") as f:
                report = f.read()
            t.close()
            return t.stream(), report, form
        finally:
            door.finish()


def form_at_its_rows(name, form, cols):
    for row, want in FORM_ROWS.items():
        got = form[row - 1].rstrip()
        check(got == want, f"{name}: row {row} shows {got!r}, want {want!r}")
    check(all(len(r) == cols for r in form), f"{name}: the terminal is not {cols} wide")


def utf8_callers():
    typed = ["kelda", "zorv\u00e9".encode("utf-8").decode("latin-1")] + [""] * 15
    for name, charset, answers in (("charset=utf8", "utf8", False), ("auto, UTF-8 terminal", None, True)):
        stream, report, form = call(name, charset, utf8=True, answers=answers, typed=typed)
        form_at_its_rows(name, form, 80)
        check(any(r.startswith("hANDLE: [" + DOT * 4) for r in form), f"{name}: no 'hANDLE: [····'")
        check(b"\xfa" not in stream, f"{name}: a code page 437 byte reached the UTF-8 terminal")
        check(b"hANDLE   : KELDA\r\n" in report, f"{name}: the handle in the report")
        check(b"rEAL nAME: ZORV\x82\r\n" in report, f"{name}: the UTF-8 answer is not code page 437 in the report")


def cp437_caller_on_auto():
    name = "auto, code page 437 terminal"
    stream, report, form = call(name, None, utf8=False)
    form_at_its_rows(name, form, 80)
    probe_end = stream.find(b"\x1b[2J")
    check(b"\xc2\xb7" not in stream[probe_end:], f"{name}: UTF-8 after the probe")
    check(b"[" + b"\xfa" * 28 + b"]" in stream, f"{name}: the handle's cells are not code page 437")
    check(b"hANDLE   : KELDA\r\n" in report, f"{name}: the handle in the report")


def wide_caller():
    name = "NAWS 100 columns"
    stream, report, form = call(name, "cp437", utf8=False, cols=100, naws=True)
    form_at_its_rows(name, form, 100)
    check(b"needs a window 80 columns" not in stream, f"{name}: told he is too narrow")


def narrow_caller():
    name = "NAWS 60 columns"
    stream, report, form = call(name, "cp437", utf8=False, cols=60, naws=True)
    check(stream.count(b"This form needs a window 80 columns wide; yours is narrower.\r\n") == 1,
          f"{name}: not told once that the form needs 80 columns")
    check(stream.find(b"needs a window 80") < stream.find(b"\x1b[0;1;34mhANDLE"), f"{name}: told too late")


for case in (utf8_callers, cp437_caller_on_auto, wide_caller, narrow_caller):
    C.run_case(case, failures)
C.report(failures)
