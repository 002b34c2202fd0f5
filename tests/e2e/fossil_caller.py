# A caller fills the form through the resident FOSSIL driver: the board's
# drop file says CommDriver 3 and QUILLON_FOSSIL=1 loads the driver on
# COM1's listening socket. Without the driver the port cannot open, and
# with it the UART driver finds no UART: then the door never listens.
# Loopback only.
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller as C  # noqa: E402

failures = C.failures
check = C.check


def report_line(nfo, label):
    for line in nfo.split(b"\r\n"):
        if line.startswith(label):
            return line
    return None


def whole_call():
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work, CommDriver=3)
        door = C.Door(work, env={"QUILLON_FOSSIL": "1"})
        try:
            c = C.Caller(door.waiting_port())
            C.fill_form(c, C.ANSWERS)
            level = door.wait(60)
            check(level == 0, f"whole call: level {level}, stdout {door.stdout()[-300:]!r}")
            check(c.wait_closed(10), "whole call: the door did not close the connection")
            check(b"ZVA bRiNGS" in c.stream().replace(b"\x1b", b" "), "the caller never saw the closing screen")
            with open(os.path.join(work, "QUILLON.NFO"), "rb") as f:
                nfo = f.read()
            for label, want in ((b"hANDLE   : ", b"KELDA"), (b"ziP cODE : ", b"1236"), (b"ZVA  : ", b"ZVA")):
                got = report_line(nfo, label)
                check(got == label + want, f"answer file: {got!r}, want {label + want!r}")
            check(C.show_record(work)["MinutesAllowed"] in ("60", "59"),
                  "the drop file did not get the time left back")
            c.close()
        finally:
            door.finish()


def port_that_cannot_open(name, comm_driver, env, level):
    """The door cannot open its port: the message and the low byte of the
    port error as error level, at once. The line behind the port opens only
    when the door uses it, so the door never listens and no caller is left
    waiting on a door that cannot serve him."""
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work, CommDriver=comm_driver)
        door = C.Door(work, env=env)
        try:
            got = door.wait(30)
            check(got == level, f"{name}: level {got}, want {level}")
            out = door.stdout()
            check(b"Failed to open port..." in out and b"Error code: %d" % level in out,
                  f"{name}: stdout {out!r}")
            check(b"waiting for a caller" not in door.stderr(), f"{name}: the door listened: {door.stderr()!r}")
        finally:
            door.finish()


whole_call()
env_without = {"QUILLON_FOSSIL": ""}
# 2950 (no FOSSIL answers) and 8906 (no UART at the address), low bytes.
port_that_cannot_open("no FOSSIL driver loaded", 3, env_without, 2950 & 0xFF)
port_that_cannot_open("UART driver on a FOSSIL port", 0, {"QUILLON_FOSSIL": "1"}, 8906 & 0xFF)
for f in failures:
    print("FAIL:", f)
print("PASS" if not failures else f"{len(failures)} failed")
sys.exit(1 if failures else 0)
