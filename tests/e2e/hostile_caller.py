# Callers who do not behave, end to end on loopback: one floods telnet
# requests and reads nothing (the door's memory stays bounded and it serves
# him once he behaves), one sends 20,000 bytes that echo nothing and hangs
# up (the door sees it at once), one types codes and macros (stored and
# shown as typed). The measured figures are printed.
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller as C  # noqa: E402

IAC, DO, DONT = 255, 253, 254
TTYPE, ECHO = 24, 1
NO_CARRIER = b"No carrier..., Exiting with error level 99."
RSS_BOUND_KB = 16 * 1024
failures = C.failures
check = C.check


def sanitized(pid):
    """Whether the door runs with AddressSanitizer: its shadow memory and
    quarantine come on top of what the door itself holds."""
    with open(f"/proc/{pid}/maps") as f:
        return "libasan" in f.read()


def report_line(work, label):
    with open(os.path.join(work, "QUILLON.NFO"), "rb") as f:
        for line in f.read().split(b"\r\n"):
            if line.startswith(label):
                return line[len(label):]
    return None


def flood_without_reading():
    """For 10 s the caller repeats IAC DO 24 and toggles IAC DO 1 / IAC DONT
    1 as fast as the door takes them, reading nothing; then he reads and
    fills the form like anyone else."""
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work)
        door = C.Door(work)
        try:
            c = C.Caller(door.waiting_port(), rcvbuf=4096)
            c.stop_reading()
            flood = bytes([IAC, DO, TTYPE, IAC, DO, ECHO, IAC, DONT, ECHO]) * 2000
            sent, most = 0, 0
            # The bound is the door's own; a sanitizer build starts higher.
            bound = RSS_BOUND_KB + (C.rss_kb(door.proc.pid) if sanitized(door.proc.pid) else 0)
            end = time.monotonic() + 10
            while time.monotonic() < end and door.proc.poll() is None:
                try:
                    # Without waiting, on the socket his reader thread shares
                    # (it may still answer what it read before he stopped):
                    # a request cut short is finished before the lock is let
                    # go, so no answer of his lands inside one.
                    with c._send_lock:
                        sent += c.sock.send(flood[sent % len(flood):], socket.MSG_DONTWAIT)
                        cut = flood[sent % len(flood):][:(9 - sent % 9) % 9]
                        c.sock.sendall(cut)
                        sent += len(cut)
                except BlockingIOError:
                    time.sleep(0.01)
                most = max(most, C.rss_kb(door.proc.pid))
            print(f"flood: {sent} bytes of requests taken in 10 s; the door's largest RSS {most} kB")
            check(door.proc.poll() is None, f"flood: the door ended (level {door.proc.poll()})")
            check(0 < most < bound, f"flood: the door's RSS reached {most} kB, bound {bound} kB")
            # Echo on again as the caller wants it, and back to good manners.
            c.resume_reading()
            c.sock.sendall(bytes([IAC, DO, ECHO]))
            C.fill_form(c, C.ANSWERS, timeout=60)
            check(door.wait(60) == 0, "flood: the form did not end with level 0")
            check(report_line(work, b"hANDLE   : ") == b"KELDA", "flood: the first answer is not in the report")
            c.close()
        finally:
            door.finish()


def hang_up_with_a_backlog():
    """20,000 bytes of Ctrl-A (nothing to echo) at the first field, then the
    caller hangs up at once: the door must not read its way through them."""
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work)
        door = C.Door(work)
        try:
            c = C.Caller(door.waiting_port())
            c.wait_for(C.field_start(0), timeout=60)
            c.sock.sendall(b"\x01" * 20000)
            t_hangup = time.monotonic()
            c.close()
            level = door.wait(30)
            took = time.monotonic() - t_hangup
            print(f"hang-up with 20,000 bytes queued: level {level} {took * 1000:.0f} ms after the hang-up")
            check(level == 99, f"hang-up: level {level}, want 99")
            check(took < 2.0, f"hang-up: the door took {took:.2f} s to see it, want under 2 s")
            check(NO_CARRIER in door.stdout(), "hang-up: no carrier message on standard output")
        finally:
            door.finish()


def typed_codes_stay_text():
    """Codes and macros in answers are the caller's words: the report holds
    them as typed and both his screen and the sysop's show them so."""
    typed = ["@sysop@|04", "@cls@", "@x4f|pn"]
    shown = [t.upper() for t in typed]
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work)
        subprocess.run([C.binary("quillon-dropfile"), "create", "EXPRESS.CF0", "SysopName=THE SYSOP"], cwd=work,
                       check=True, stdout=subprocess.DEVNULL)
        door = C.Door(work)
        try:
            c = C.Caller(door.waiting_port())
            C.fill_form(c, typed)
            c.wait_for(C.field_start(len(typed)))
            for i, want in enumerate(shown):
                col, row, _ = C.FORM_FIELDS[i]
                for name, vt in C.TERMINALS.items():
                    got = C.row_text(C.render(c.stream(), vt=vt), row - 1)[col - 1:col - 1 + len(want)]
                    check(got == want, f"typed codes, {name}: the caller's screen shows {got!r}, want {want!r}")
            check(b"THE SYSOP" not in c.stream(), "typed codes: the caller's @SYSOP@ became the sysop's name")
            C.fill_form(c, C.ANSWERS[len(typed):], first=len(typed))
            check(door.wait(60) == 0, "typed codes: the form did not end with level 0")
            for label, want in ((b"hANDLE   : ", shown[0]), (b"rEAL nAME: ", shown[1])):
                got = report_line(work, label)
                check(got == want.encode(), f"typed codes: report {label!r} holds {got!r}, want {want!r}")
            local = "\n".join(door.screen()["chars"])
            check("THE SYSOP" not in local, "typed codes: the local screen shows the sysop's name")
            c.close()
        finally:
            door.finish()


C.ensure_pyte()
for case in (flood_without_reading, hang_up_with_a_backlog, typed_codes_stay_text):
    C.run_case(case, failures)
C.report(failures)
