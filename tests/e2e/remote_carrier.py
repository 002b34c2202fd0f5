# The caller's line under strain, end to end on loopback: he hangs up in
# the middle of a field; he types a 20,000-byte burst while the door is
# busy printing; he stops reading (the door must wait and lose nothing) and
# then hangs up while the door is stuck on a full transmit buffer.
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller as C  # noqa: E402

NO_CARRIER = b"No carrier..., Exiting with error level 99."
failures = C.failures
check = C.check


def write_demo(work, lines):
    """A plain-text title screen the door prints byte by byte before the
    form; answers its bytes."""
    text = b"".join(b"title line %05d of the board's long welcome screen ....\r\n" % i for i in range(lines))
    with open(os.path.join(work, "DEMO"), "wb") as f:
        f.write(text)
    return text


def cpu_ticks(pid):
    """User and system time the process has used, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wait_until_held(door, settle=1.0, timeout=30):
    """Waits until the door, busy printing, sleeps: it used (next to) no
    CPU for `settle` seconds. Its title screen (145 KB) is three times
    all the buffers between it and the caller (the caller's socket, the
    door's socket, the line, the transmit ring: some 50 KB), so it is stuck
    in the middle of it, waiting for room."""
    deadline = time.monotonic() + timeout
    last, since = cpu_ticks(door.proc.pid), time.monotonic()
    while time.monotonic() < deadline and door.proc.poll() is None:
        time.sleep(0.1)
        now = cpu_ticks(door.proc.pid)
        if now > last + 2:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= settle:
            return True
    return False


def ended_without_carrier(door, name, timeout=30):
    level = door.wait(timeout)
    check(level == 99, f"{name}: level {level}, want 99")
    check(NO_CARRIER + b"\r\n" in door.stdout(), f"{name}: no carrier message on standard output")
    # Written where the local cursor was, so it may wrap onto the next row.
    check(NO_CARRIER.decode() in "".join(door.screen()["chars"]), f"{name}: no carrier message on the local screen")
    check(not os.path.exists(f"/proc/{door.proc.pid}"), f"{name}: the door's process is still there")


def hang_up_in_a_field(answers):
    """The caller hangs up without a word, on a terminal that answers the
    door's questions and on one that answers nothing."""
    name = "hang-up in a field" + ("" if answers else ", a terminal answering nothing")
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work)
        # A virtual minute per real second, so the minutes used show.
        door = C.Door(work, env={"QUILLON_CLOCK": "1995-06-15T12:00:00@60"})
        try:
            port = door.waiting_port()
            t_connect = time.monotonic()
            c = C.Caller(port, answers=answers)
            C.fill_form(c, C.ANSWERS[:3])
            t_form = time.monotonic()
            c.wait_for(C.field_start(3))
            m = c.mark()
            c.type("123")
            c.wait_for(b"123", start=m)
            check(C.children_of(door.proc.pid) == [], "the door started a child process")
            time.sleep(2)  # the call goes on for a while: minutes are used
            t_hangup = time.monotonic()
            c.close()
            ended_without_carrier(door, name)
            t_end = time.monotonic()
            # Minutes used: from reading the drop file (after the caller
            # connected, before the first field) to the exit, one per second.
            left = int(C.show_record(work)["MinutesAllowed"])
            most, least = 60 - int(t_hangup - t_form), 60 - int(t_end - t_connect) - 1
            check(least <= left <= most and left < 60,
                  f"{name}: {left} minutes written back, want {least}..{most}")
        finally:
            door.finish()


def burst_while_printing():
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work)
        demo = write_demo(work, 800)
        door = C.Door(work)
        try:
            c = C.Caller(door.waiting_port())
            # The door clears the screen first thing after opening the port.
            c.wait_for(b"\x1b[2J")
            burst = b"".join(b"%05d" % i for i in range(4000))
            c.send(burst)
            start = c.wait_for(C.field_start(0), timeout=60)
            # Typing past the field's end rewrites its last cell: every key is
            # echoed, each after a cursor-left.
            tail = b"\x1b[1D".join(bytes([b]) for b in burst[-8:])
            c.wait_for(tail, start=start, timeout=60)
            echo = c.stream()[start:].replace(b"\x1b[1D", b"")
            first = echo.find(burst[:10])
            got = echo[first:first + len(burst)] if first >= 0 else b""
            check(got == burst, f"burst: {len(got)} bytes echoed in order of {len(burst)}"
                  f" (first difference at {next((i for i, (a, b) in enumerate(zip(got, burst)) if a != b), None)})")
            check(demo in c.stream()[:start], "burst: the title screen did not arrive whole")
            c.close()
            ended_without_carrier(door, "burst")
        finally:
            door.finish()


def stops_reading(then_hangs_up):
    name = "stops reading, hangs up" if then_hangs_up else "stops reading"
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work)
        demo = write_demo(work, 2500)
        door = C.Door(work)
        try:
            c = C.Caller(door.waiting_port(), rcvbuf=4096)
            c.stop_reading()
            check(wait_until_held(door), f"{name}: the door never stopped sending")
            time.sleep(1)
            check(door.proc.poll() is None, f"{name}: the door ended while the caller was not reading")
            if then_hangs_up:
                c.close()
                ended_without_carrier(door, name)
                return
            c.resume_reading()
            start = c.wait_for(C.field_start(0), timeout=60)
            check(demo in c.stream()[:start], f"{name}: the title screen did not arrive whole")
            c.close()
            ended_without_carrier(door, name)
        finally:
            door.finish()


def hang_up_in_a_field_answering():
    hang_up_in_a_field(answers=True)


def hang_up_in_a_field_answering_nothing():
    hang_up_in_a_field(answers=False)


def stops_reading_then_reads():
    stops_reading(then_hangs_up=False)


def stops_reading_then_hangs_up():
    stops_reading(then_hangs_up=True)


for case in (hang_up_in_a_field_answering, hang_up_in_a_field_answering_nothing, burst_while_printing, stops_reading_then_reads, stops_reading_then_hangs_up):
    C.run_case(case, failures)
C.report(failures)
