# The sysop's desk on a board directory of 1,000 reports, a few of them
# damaged or foreign: list, show, export --csv and --json give every
# application and only those, the damaged files are named with their line,
# code page 437 comes out as UTF-8 and a formula in a handle stays text.
# Each command's time is printed (bench/ has the figure to compare).
import csv
import io
import json
import os
import shutil
import stat
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import apps_fixture as F  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller as C  # noqa: E402

FORMULA = b"=cmd|' /C calc'!A0"
work = tempfile.mkdtemp()
reports = F.Reports(work)
rng = F.rng()
specials = {
    7: [FORMULA] + F.random_answers(rng)[1:],
    8: [b"+1", b"-2", b"@SUM(A1)", b"a,b", b'say "hi"', b"\x80\x9a\xe1\xfe"] + F.random_answers(rng)[6:],
    9: [b"UNIQUEZEBRA"] + F.random_answers(rng)[1:],
}
bbs, made = F.board_dir(work, reports, 1000, rng, specials)
R = os.path.join(bbs, "reports")
good = reports.make(F.random_answers(rng))
lines = good.split(b"\r\n")
# Each damaged or foreign file, and the line the desk must name.
damaged = {
    "QUILLON-20270101-000001-node0.NFO": (b"\r\n".join(lines[:40]) + b"\r\n", 41),  # cut short
    "QUILLON-20270101-000002-node1.NFO": (good.replace(b"ziP cODE : ", b"zip code : "), 28),  # a label changed
    "QUILLON-20270101-000003-node2.NFO": (good.replace(b"\r\n", b"\n"), 1),  # LF line ends
    "QUILLON-20270101-000004-node3.NFO": (reports.make([b"X" * 29] + F.random_answers(rng)[1:]), 25),  # too long
    "QUILLON-20270101-000005-node4.NFO": (good + b"more\r\n", 62),  # something after the end
    "notes.txt": (b"call kelda back tomorrow\n", 1),  # foreign
    "QUILLON-20270101-000006-node5.NFO": (b"", 1),  # empty
}
for name, (data, _) in damaged.items():
    with open(os.path.join(R, name), "wb") as f:
        f.write(data)


def text(answer):
    return answer.decode("cp437")


def csv_cell(answer):
    t = text(answer)
    return "'" + t if t[:1] in ("=", "+", "-", "@") else t


def timed(*args):
    start = time.monotonic()
    r = F.run_apps("-d", bbs, *args)
    print(f"quillon-apps {' '.join(args)}: {time.monotonic() - start:.3f} s")
    return r


def case_list():
    r = timed("list")
    rows = r.stdout.decode().splitlines()
    C.check(len(rows) == 1000, f"list: {len(rows)} lines, not 1000")
    ids = [row.split()[0] for row in rows]
    want = sorted(n[8:-4] for n in made)
    C.check(ids == want, "list: the IDs are the reports' names, oldest first")
    by_id = dict(zip(ids, rows))
    for n in (0, 1, 2, 500, 999):
        name = F.report_name(n)
        row = by_id.get(name[8:-4], "")
        a = made[name]
        stamp = f"{name[8:12]}-{name[12:14]}-{name[14:16]} {name[17:19]}:{name[19:21]}:{name[21:23]}"
        way = ["-", "ssh", "telnet"][n % 3]
        want_row = [name[8:-4], stamp, f"node {n % 10}", way, "-"]
        C.check(row.split()[:7] == " ".join(want_row).split(), f"list: call {n}'s date, node, way in: {row!r}")
        for i in (0, 1, 5):
            C.check(text(a[i]).strip() in row, f"list: call {n}'s answer {F.KEYS[i]} in {row!r}")
    err = r.stderr.decode()
    for name, (_, line) in damaged.items():
        C.check(f"reports/{name}:{line}: not taken as an application" in err,
                f"list names the damaged reports/{name} at line {line}: {err!r}")
    C.check(err.count("not taken as an application") == len(damaged), f"list: only the damaged are named: {err!r}")


def case_list_filters():
    rows = F.run_apps("-d", bbs, "list", "--since", "2026-12-01 00:10").stdout.decode().splitlines()
    C.check(len(rows) == 1000 - 600, f"list --since: {len(rows)} lines, not 400")
    rows = F.run_apps("-d", bbs, "list", "--grep", "uniquezebra").stdout.decode().splitlines()
    C.check(len(rows) == 1 and rows[0].startswith(F.report_name(9)[8:-4]), f"list --grep: {rows!r}")
    r = F.run_apps("-d", bbs, "list", "--since", "yesterday", check=False)
    C.check(r.returncode == 2 and b"--since takes" in r.stderr, f"list --since yesterday: {r.stderr!r}")


def case_show():
    for n in (8, 500):
        name = F.report_name(n)
        r = timed("show", name[8:-4])
        out = r.stdout.decode().splitlines()
        answers = [line.split(" : ", 1)[1] if " : " in line else None for line in out[-17:]]
        C.check(answers == [text(a) for a in made[name]], f"show {name}: {out[-17:]!r}")
        C.check(f"file      reports/{name}" in r.stdout.decode(), f"show {name} names its file")
    r = F.run_apps("-d", bbs, "show", "20270101-000002-node1", check=False)
    C.check(r.returncode == 1 and b"no application" in r.stderr, "show: a damaged report is no application")


def case_csv():
    out = os.path.join(work, "apps.csv")
    timed("export", "--csv", out)
    C.check(stat.S_IMODE(os.stat(out).st_mode) == 0o600, "the CSV is the sysop's alone (0600)")
    with open(out, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    C.check(len(rows) == 1000, f"CSV: {len(rows)} rows, not 1000")
    for row in rows:
        name = "QUILLON-" + row["id"] + ".NFO"
        got = [row.get(k) for k in F.KEYS]
        if not C.check(got == [csv_cell(a) for a in made[name]], f"CSV row {row['id']}: {got!r}"):
            break
    formula = next(r for r in rows if r["id"] == F.report_name(7)[8:-4])
    C.check(formula["handle"] == "'" + FORMULA.decode(), f"CSV: the formula handle: {formula['handle']!r}")
    with open(out, "rb") as f:
        raw = f.read()
    C.check(b"\r\n" in raw and b'"\'=cmd|\' /C calc\'!A0"' in raw, "CSV: quoted, CR LF rows, the formula escaped")


def case_json():
    r = timed("export", "--json")
    objs = json.loads(r.stdout.decode("utf-8"))
    C.check(len(objs) == 1000, f"JSON: {len(objs)} objects, not 1000")
    for o in objs:
        name = "QUILLON-" + o["id"] + ".NFO"
        if not C.check(list(o["answers"]) == F.KEYS and list(o["answers"].values()) == [text(a) for a in made[name]],
                       f"JSON {o['id']}: {o['answers']!r}"):
            break
    special = next(o for o in objs if o["id"] == F.report_name(8)[8:-4])
    C.check(special["answers"]["home_phone"] == "say \"hi\"" and special["answers"]["applying_for"] == "ÇÜß■",
            f"JSON: quotes and code page 437: {special['answers']!r}")
    C.check(special["node"] == 8 and special["way_in"] == "telnet", f"JSON: node and way in: {special!r}")


def case_door_directory():
    """A door directory: the door's own QUILLON.LOG of two calls, with lines
    between them that are no report."""
    d = os.path.join(work, "door")
    os.makedirs(d)
    env = {k: v for k, v in os.environ.items() if k not in ("PCEXPRESS", "QUILLON_COM1")}
    for handle in ("first", "second"):
        keys = (handle + "\r" + "".join(f"{i}\r" for i in range(16))).encode()
        import subprocess
        subprocess.run([C.binary("quillon")], cwd=d, input=keys, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=True)
        if handle == "first":
            with open(os.path.join(d, "QUILLON.LOG"), "ab") as f:
                f.write(b"a line the sysop typed\r\n")
    r = F.run_apps("-d", d, "list")
    rows = r.stdout.decode().splitlines()
    C.check(len(rows) == 2 and rows[0].split()[0] == "1" and "FIRST" in rows[0] and "SECOND" in rows[1],
            f"door directory list: {rows!r}")
    C.check(b"QUILLON.LOG:62: not taken as an application: lines 62 to 62 are not part of a report" in r.stderr,
            f"door directory: the stray line named: {r.stderr!r}")
    out = F.run_apps("-d", d, "show", "2").stdout.decode()
    C.check("hANDLE" in out and ": SECOND" in out and "file      QUILLON.LOG (line 63)" in out, f"show 2: {out!r}")


for case in (case_list, case_list_filters, case_show, case_csv, case_json, case_door_directory):
    C.run_case(case, C.failures)
shutil.rmtree(work, ignore_errors=True)
C.report(C.failures)
