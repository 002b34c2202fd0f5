# Reports for the sysop's desk: one report as the real door writes it (the
# door run in local mode with marked answers), and as many more as a test
# wants made from it by putting other answers on the lines the marks showed.
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import caller as C  # noqa: E402

# The form's fields: their names in an export and the most characters each takes.
KEYS = ["handle", "real_name", "address", "zip_code", "home_phone", "applying_for", "why_member", "references",
        "years_modeming", "age", "boards_visited", "quiz_krt", "quiz_b1x", "quiz_moss", "quiz_vnq", "quiz_tzl",
        "quiz_zva"]
MAXIMUM = [w for _, _, w in C.FORM_FIELDS]
# Two letters fit every field, and the door keeps capitals as they are.
MARKS = ["Q" + chr(ord("A") + i) for i in range(17)]


def door_report(work):
    """(report bytes, [(line index, text before the answer)] for the 17
    answers), from one run of the real door."""
    d = os.path.join(work, "template")
    os.makedirs(d, exist_ok=True)
    keys = "".join(m + "\r" for m in MARKS).encode()
    subprocess.run([C.binary("quillon")], cwd=d, input=keys, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60, env={k: v for k, v in os.environ.items() if k not in ("PCEXPRESS", "QUILLON_COM1")})
    with open(os.path.join(d, "QUILLON.NFO"), "rb") as f:
        data = f.read()
    lines = data.split(b"\r\n")
    slots = []
    for m in MARKS:
        at = [i for i, line in enumerate(lines) if line.endswith(b" " + m.encode())]
        assert len(at) == 1, f"the answer {m} is on lines {at} of the door's report"
        slots.append((at[0], lines[at[0]][:-2]))
    return data, slots


class Reports:
    def __init__(self, work):
        self.data, self.slots = door_report(work)

    def make(self, answers):
        """A report holding `answers` (17 byte strings), as the door would."""
        lines = self.data.split(b"\r\n")
        for (i, prefix), a in zip(self.slots, answers):
            lines[i] = prefix + a
        return b"\r\n".join(lines)


# Bytes a caller may type: printable ASCII and code page 437's upper half.
TYPABLE = bytes(range(0x20, 0x7F)) + bytes(range(0x80, 0x100))


def random_answers(rng):
    out = []
    for w in MAXIMUM:
        n = rng.randint(0, w)
        out.append(bytes(rng.choice(TYPABLE) for _ in range(n)))
    return out


def report_name(n):
    """The board's name for the n-th call's report: a second apart, nodes 0 to 9."""
    day, rest = divmod(n, 86400)
    h, rest = divmod(rest, 3600)
    mi, s = divmod(rest, 60)
    return f"QUILLON-202612{1 + day:02d}-{h:02d}{mi:02d}{s:02d}-node{n % 10}.NFO"


def board_dir(work, reports, count, rng, special=None):
    """A board directory with `count` reports and their calls.log lines;
    answers {report name: [17 byte strings]}. `special` maps a call's
    number to answers of its own."""
    bbs = os.path.join(work, "bbs")
    os.makedirs(os.path.join(bbs, "reports"), exist_ok=True)
    made = {}
    log = []
    for n in range(count):
        answers = (special or {}).get(n) or random_answers(rng)
        name = report_name(n)
        with open(os.path.join(bbs, "reports", name), "wb") as f:
            f.write(reports.make(answers))
        made[name] = answers
        stamp = name[8:12] + "-" + name[12:14] + "-" + name[14:16] + " " + name[17:19] + ":" + name[19:21] + ":" + \
            name[21:23]
        way = ["", " via ssh", " via telnet"][n % 3]
        log.append(f'{stamp} node {n % 10} handle "h{n}"{way} level 0 minutes-left 58 duration 00:02:13 '
                   f'report reports/{name}')
    with open(os.path.join(bbs, "calls.log"), "w") as f:
        f.write("\n".join(log) + "\n")
    return bbs, made


def run_apps(*args, cwd=None, check=True):
    r = subprocess.run([C.binary("quillon-apps")] + list(args), cwd=cwd, capture_output=True, timeout=120)
    if check and r.returncode != 0:
        raise RuntimeError(f"quillon-apps {' '.join(args)}: level {r.returncode}: {r.stderr[:500]!r}")
    return r


def rng():
    return random.Random(27)
