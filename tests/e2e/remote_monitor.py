# The session monitor against a remote caller, with the clock run fast
# (QUILLON_CLOCK=...@RATE): the inactivity warning and timeout with the
# board's TIMEOUT screen, the two-minute warning and the end of the time
# limit, and a call that runs past midnight. The caller sees every message
# and the door hangs up on him.
#
# Times are checked only from below where load could stretch them: the
# clock runs RATE times real time from boot, so a virtual span is at least
# RATE times the real span the test saw around it.
import datetime
import math
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller as C  # noqa: E402

failures = C.failures
check = C.check


def warning(text):
    """A monitor warning as sent: over the line above the cursor, two bells
    first, the cursor put back after."""
    return b"\x1b[1A\x07\x07" + text + b"\x1b[1B\x1b[%dD" % len(text)


INACTIVITY_WARNING = warning(b"Warning: Inactivity timeout in 60 sec.")
TIME_WARNING = warning(b"Warning: Less then 2 minutes remaining for this call.")
EXPIRED = b"Your time limit has expired, please call back tomorrow."
# When the inactivity timeout ends the call, in seconds after the key, and
# one tick of the PC's timer.
INACTIVITY_ENDS = 179.5
TICK = 65536 / 1193182
TIMED_OUT = re.compile(rb"MARLOX: Inactivity occured at (\d\d):(\d\d):(\d\d) on ([A-Za-z]+ [A-Za-z]+ \d+, \d{4})\.")


def start_call(work, clock):
    t_popen = time.monotonic()
    door = C.Door(work, env={"QUILLON_CLOCK": clock})
    port = door.waiting_port()
    t_waiting = time.monotonic()
    return door, C.Caller(port), t_popen, t_waiting


def keep_typing(c, until, every=0.2, timeout=40):
    """Types a key every so often (so inactivity never ends the call) until
    `until` shows in the stream; answers when it did."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            c.wait_for(until, timeout=every)
            return time.monotonic()
        except TimeoutError:
            if c.closed:
                raise
            c.type("x", pace=0)
    raise TimeoutError(f"never saw {until!r}")


def inactivity():
    rate = 20
    with tempfile.TemporaryDirectory() as work:
        os.mkdir(os.path.join(work, "TEXT"))
        with open(os.path.join(work, "TEXT", "TIMEOUT.ANS"), "wb") as f:
            f.write(b"\x1b[1;31mYou fell asleep on the keyboard.\r\n")
        C.make_board(work, text_path="TEXT\\")
        door, c, t_popen, t_waiting = start_call(work, f"1995-06-15T12:00:00@{rate}")
        try:
            c.wait_for(C.field_start(0))
            m = c.mark()
            t_key = time.monotonic()
            c.type("k")
            c.wait_for(b"K", start=m)
            warned = c.wait_for(INACTIVITY_WARNING, start=m, timeout=60)
            t_warned = time.monotonic()
            shown = c.wait_for(b"You fell asleep on the keyboard.\r\n", start=warned, timeout=60)
            c.wait_for(TIMED_OUT, start=shown, timeout=60)
            t_end = time.monotonic()
            check(c.wait_closed(10), "inactivity: the door did not hang up")
            level = door.wait(30)
            check(level == 0, f"inactivity: level {level}")

            # Each step at least its number of seconds after the key.
            check((t_warned - t_key) * rate >= 119, f"inactivity: warned after {(t_warned - t_key) * rate:.0f} s")
            check((t_end - t_key) * rate >= 179, f"inactivity: timed out after {(t_end - t_key) * rate:.0f} s")
            stream = c.stream()
            check(stream.count(INACTIVITY_WARNING) == 1, "inactivity: the warning came more than once")
            line = TIMED_OUT.search(stream, shown)
            check(stream[shown:line.start()] == b"\r\n\x1b[0;37m",
                  f"inactivity: a new line and light grey before the timeout line, got {stream[shown:line.start()]!r}")
            # The door counts whole seconds rounded from its ticks, so 180 s
            # are up 179.5 s after the tick that saw the key (less than one
            # tick after the key); the line prints the time of day cut to
            # whole seconds. Both bounds are whole seconds of the fast clock.
            at = datetime.datetime(1995, 6, 15, *(int(line.group(i)) for i in (1, 2, 3)))
            start = datetime.datetime(1995, 6, 15, 12, 0, 0)
            key_at = (t_key - t_waiting) * rate
            earliest = start + datetime.timedelta(seconds=math.floor(key_at + INACTIVITY_ENDS - TICK))
            latest = start + datetime.timedelta(seconds=math.floor((t_end - t_popen) * rate))
            check(earliest <= at <= latest, f"inactivity: timed out at {at:%H:%M:%S}, "
                  f"want {earliest:%H:%M:%S}..{latest:%H:%M:%S} (key at {key_at:.2f} s or later)")
            check(line.group(4) == b"Thursday June 15, 1995", f"inactivity: the date reads {line.group(4)!r}")
            left = int(C.show_record(work)["MinutesAllowed"])
            check(left <= 57, f"inactivity: {left} of 60 minutes left after more than three")
        finally:
            c.close()
            door.finish()


def time_limit_across_midnight():
    """Four minutes from 23:58:30: two left at midnight, none at 00:02."""
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work, minutes=4)
        door, c, t_popen, _ = start_call(work, "1995-06-15T23:58:30@60")
        try:
            c.wait_for(C.field_start(0))
            keep_typing(c, TIME_WARNING)
            t_expired = keep_typing(c, EXPIRED)
            check(c.wait_closed(10), "time limit: the door did not hang up")
            level = door.wait(30)
            check(level == 0, f"time limit: level {level}")
            stream = c.stream()
            check(stream.count(TIME_WARNING) == 1, f"time limit: {stream.count(TIME_WARNING)} two-minute warnings")
            check(stream.find(TIME_WARNING) < stream.find(EXPIRED), "time limit: expired before the warning")
            # 23:58:30 to 00:02:00 is 210 s of the fast clock.
            check(t_expired - t_popen >= 210 / 60, f"time limit: expired {t_expired - t_popen:.1f} s after start")
            check(C.show_record(work)["MinutesAllowed"] == "0", "time limit: the drop file was not given 0 minutes")
        finally:
            c.close()
            door.finish()


def hour_across_midnight():
    """An hour's call from 23:58 goes on after midnight without a warning
    or an end, and gives back what is left of the hour."""
    with tempfile.TemporaryDirectory() as work:
        C.make_board(work, minutes=60)
        door, c, t_popen, t_waiting = start_call(work, "1995-06-15T23:58:00@60")
        try:
            c.wait_for(C.field_start(0))
            t_first = time.monotonic()
            for i, text in enumerate(C.ANSWERS):
                c.wait_for(C.field_start(i))
                # A slow typist: the form takes some eight minutes.
                time.sleep(0.5)
                c.answer(text)
            t_last = time.monotonic()
            level = door.wait(30)
            t_end = time.monotonic()
            check(level == 0, f"hour: level {level}")
            # The door may be gone before its last screen has reached the
            # caller: his stream is whole once he has seen the line close.
            check(c.wait_closed(10), "hour: the door did not hang up")
            stream = c.stream()
            check(b"Warning" not in stream and EXPIRED not in stream, "hour: a time message after midnight")
            check(b"ZVA bRiNGS" in stream, "hour: the form did not end normally")
            check((t_last - t_first) * 60 >= 4 * 60, "hour: the call did not pass midnight")
            left = int(C.show_record(work)["MinutesAllowed"])
            most, least = 60 - int(t_last - t_first), 60 - int(t_end - t_waiting) - 1
            check(least <= left <= most, f"hour: {left} minutes written back, want {least}..{most}")
        finally:
            c.close()
            door.finish()


for case in (inactivity, time_limit_across_midnight, hour_across_midnight):
    C.run_case(case, failures)
C.report(failures)
