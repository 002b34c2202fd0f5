# Ten callers at once on nodes 0..9, all run from one door directory: the
# report log holds ten whole reports, none mixed with another, each with its
# own caller's answers; the answer file holds one of them, whole. Then a
# call that ends inside the form leaves the log as it was.
import os
import stat
import subprocess
import sys
import tempfile

BIN = os.environ["QUILLON_BIN"]
DOOR = os.path.join(BIN, "quillon")
HEAD = b" \r\n \r\n" + b" " * 35 + b"ZORVANiA pRESENTS!\r\n"
LINES = 61  # the two one-blank lines and the 59 of the report
LABELS = [b"hANDLE   : ", b"rEAL nAME: ", b"aDDRESS  : ", b"ziP cODE : ", b"hOMEPHONE: "]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def answers(n):
    return [f"NODE{n}", f"REAL NAME {n}", f"STREET {n}", f"{n}{n}{n}{n}", f"555-000{n}"] + \
        [f"WHY {n}"] * 3 + [f"{n}{n}"] * 2 + [f"WHY {n}"] + [f"Q{n}"] * 6


def start(work, n, keys):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("QUILLON_COM", "PCEXPRESS"))}
    return subprocess.Popen([DOOR, f"-N{n}"], cwd=work, env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def reports(blob):
    parts = blob.split(HEAD)
    check(parts[0] == b"", f"the log starts with {parts[0][:40]!r}")
    return [HEAD + p for p in parts[1:]]


def answer_lines(report):
    return [line for line in report.split(b"\r\n") if any(line.startswith(label) for label in LABELS)]


def main():
    with tempfile.TemporaryDirectory() as work:
        os.umask(0o022)
        doors = []
        for n in range(10):
            p = start(work, n, None)
            doors.append(p)
        # Every door gets all its keys at once: they all reach the report together.
        for n, p in enumerate(doors):
            p.stdin.write(("\r".join(answers(n)) + "\r").encode())
            p.stdin.close()
        for n, p in enumerate(doors):
            try:
                level = p.wait(timeout=120)
            except subprocess.TimeoutExpired:
                p.kill()
                level = "timeout"
            check(level == 0, f"node {n}: level {level}, stderr {p.stderr.read()!r}")

        with open(os.path.join(work, "QUILLON.LOG"), "rb") as f:
            log = f.read()
        got = reports(log)
        check(len(got) == 10, f"{len(got)} reports in the log")
        seen = set()
        shape = None
        for r in got:
            lines = r.split(b"\r\n")
            check(len(lines) == LINES + 1 and lines[-1] == b"", f"a report of {len(lines) - 1} lines")
            ans = answer_lines(r)
            handle = ans[0][len(LABELS[0]):].decode(errors="replace") if ans else "?"
            n = int(handle[4:]) if handle.startswith("NODE") and handle[4:].isdigit() else -1
            want = [label + a.encode() for label, a in zip(LABELS, answers(n)[:5])]
            check(ans == want, f"report of {handle}: its answers are {ans}")
            seen.add(n)
            # Everything but the answers is the same in every report.
            blanked = r
            for a in sorted(set(answers(n)), key=len, reverse=True):
                blanked = blanked.replace(a.encode(), b"@")
            if shape is None:
                shape = blanked
            check(blanked == shape, f"report of {handle} differs from the others outside its answers")
        check(seen == set(range(10)), f"nodes in the log: {sorted(seen)}")

        with open(os.path.join(work, "QUILLON.NFO"), "rb") as f:
            nfo = f.read()
        check(nfo in got, "the answer file is not one whole report of the log")
        for name in ("QUILLON.NFO", "QUILLON.LOG"):
            mode = stat.S_IMODE(os.stat(os.path.join(work, name)).st_mode)
            check(mode == 0o600, f"{name} has mode {oct(mode)}")

        # A caller who hangs up at the first field (Alt-H from the sysop here).
        p = start(work, 3, None)
        p.stdin.write(b"HALF\x1bh")
        p.stdin.flush()
        try:
            level = p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()
            level = "timeout"
        check(level == 0, f"the short call ended with level {level}")
        with open(os.path.join(work, "QUILLON.LOG"), "rb") as f:
            check(f.read() == log, "the short call changed the log")
        with open(os.path.join(work, "QUILLON.NFO"), "rb") as f:
            check(f.read() == b" \r\n \r\n", "the short call's answer file is not its two one-blank lines")

    if failures:
        for f in failures:
            print("FAIL:", f, file=sys.stderr)
        sys.exit(1)
    print("ten nodes: all checks passed")


main()
