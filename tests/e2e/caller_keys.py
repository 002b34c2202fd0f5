# A remote caller's editing keys as today's terminals send them, over the
# two kinds of line a caller comes in on: a serial line (a tty pair whose
# far end this script holds, bytes about 1 ms apart as on a real line) and
# a telnet socket (a key's bytes in one write, or split 30 ms after its
# ESC; a terminal that answers the door's questions and one that answers
# nothing). Each field is edited with Backspace as DEL, Delete, Home and End as
# VT sequences, cursor keys, keys the door has no use for, a lone LF; the
# report holds exactly the answers meant and no byte of any sequence.
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller as C  # noqa: E402

failures = []

ESC = b"\x1b"
LEFT, HOME_VT, END_VT, DEL_VT, INS_VT = ESC + b"[D", ESC + b"[1~", ESC + b"[4~", ESC + b"[3~", ESC + b"[2~"
HOME_SS3, END_SS3, END_CSI = ESC + b"OH", ESC + b"OF", ESC + b"[F"
PGUP, F11, F1_SS3, CTRL_RIGHT = ESC + b"[5~", ESC + b"[23~", ESC + b"OP", ESC + b"[1;5C"
SPLIT = object()  # in a key list: the bytes after it come 30 ms later

# Per field: the keys (byte strings, SPLIT marks) and the report line.
FIELDS = [
    ([b"kelda", LEFT, LEFT, b"x", b"\r"], "hANDLE   : KELXA"),
    ([b"abc\x7fd", b"\n"], "rEAL nAME: ABD"),                      # DEL, lone LF
    ([b"abcd", HOME_VT, b"x", END_VT, b"y\r"], "aDDRESS  : XBCDY"),
    ([b"12", DEL_VT, b"3", INS_VT, b"\r"], "ziP cODE : 123"),
    ([b"555", PGUP, F11, F1_SS3, CTRL_RIGHT, b"1\r"], "hOMEPHONE: 5551"),
    ([b"memb", HOME_SS3, b"m", END_SS3, b"er\r"], "# MEMBER"),
    ([b"fun", ESC, SPLIT, b"[D", b"x\r"], "# FUX"),                 # a cursor key split after its ESC
    ([b"ab", ESC, SPLIT, b"[", SPLIT, b"D", b"c", END_CSI, b"d\r"], "# ACD"),
] + [([b"z\r"], None)] * 9


def fill(send, wait_field):
    for i, (keys, _) in enumerate(FIELDS):
        wait_field(i)
        for part in keys:
            if part is SPLIT:
                time.sleep(0.03)
            else:
                send(part)


def check_report(work, how):
    with open(os.path.join(work, "QUILLON.NFO"), "rb") as f:
        report = f.read()
    lines = report.decode("cp437").replace("\r", "").split("\n")
    for _, want in FIELDS:
        if want is not None and want not in lines:
            failures.append(f"{how}: the report has no line {want!r}")
    answers = report[report.find(b"hANDLE"):]
    for b in (b"\x1b", b"~", b"[D", b"1;5"):
        if b in answers.replace(b"[HERE", b""):
            failures.append(f"{how}: a byte of a sequence, {b!r}, is in the answers")


def over_a_serial_line():
    master, slave = os.openpty()
    name = os.ttyname(slave)
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work)
        door = C.Door(work, line=f"tty:{name}")
        received = bytearray()
        cond = threading.Condition()

        def read_loop():
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    return
                with cond:
                    received.extend(chunk)
                    cond.notify_all()

        threading.Thread(target=read_loop, daemon=True).start()

        def wait_field(i):
            want = C.field_start(i)
            deadline = time.monotonic() + 30
            with cond:
                while want not in received:
                    left = deadline - time.monotonic()
                    if left <= 0:
                        raise TimeoutError(f"field {i + 1} never started; last bytes {bytes(received[-200:])!r}")
                    cond.wait(left)

        def send(data):
            for b in data:  # a serial line's pace
                os.write(master, bytes([b]))
                time.sleep(0.001)

        try:
            fill(send, wait_field)
            level = door.wait(60)
            if level != 0:
                failures.append(f"serial line: level {level}")
            check_report(work, "serial line")
        finally:
            door.finish()
            os.close(slave)
            os.close(master)


def over_telnet(answers):
    """A terminal that answers the door's start-up questions, as today's
    do, and one that answers nothing."""
    how = "telnet" if answers else "telnet, a terminal answering nothing"

    def case():
        with tempfile.TemporaryDirectory() as work:
            C.make_board(work)
            door = C.Door(work)
            try:
                c = C.Caller(door.waiting_port(), answers=answers)
                fill(c.send, lambda i: c.wait_for(C.field_start(i)))
                level = door.wait(60)
                if level != 0:
                    failures.append(f"{how}: level {level}")
                check_report(work, how)
                c.close()
            finally:
                door.finish()
    case.__name__ = how
    return case


for case in (over_a_serial_line, over_telnet(True), over_telnet(False)):
    C.run_case(case, failures)
C.report(failures)
