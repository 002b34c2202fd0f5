#!/bin/bash
# Output to a real telnet caller, as a sysop and his caller meet it: the
# door binary runs in a tmux pane (its local screen drawn there), waiting
# on a loopback TCP port; the system's telnet client calls it from a second
# pane, everything it receives going to a file. Once the caller has the
# form, the sysop presses Alt-T in the door's pane and shows him BIG.TXT, a
# file of MEGABYTES in 80-column lines. The figure runs from the file's
# first line to its last as they land in the caller's file, and the bytes
# between are checked against the file. The sysop shows the file RUNS
# times in the one call and the figure is the best of them (every run is
# printed): over a transfer of half a second, one pause of a shared
# machine decides a single run.
#
# usage: alt_t_tmux.sh [DOOR_BINARY [MEGABYTES [RUNS]]]   (default:
#   $QUILLON_BIN, a door built beside this script, or build-bench/ or
#   build-rel/ of the repository; 5 MB; 3 runs). Builds nothing. Exits 77
#   when tmux, telnet or python3 is missing.
set -u
megabytes=${2:-5}
runs=${3:-3}

for need in tmux telnet python3; do
  if ! command -v "$need" >/dev/null 2>&1; then
    echo "SKIPPED: $need is not installed (apt-get install tmux telnet python3); alt_t_tmux did not run"
    exit 77
  fi
done

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-}
if [ -z "$bin" ] && [ -n "${QUILLON_BIN:-}" ]; then
  # Either the binary itself or the build directory holding it.
  if [ -d "$QUILLON_BIN" ]; then bin=$QUILLON_BIN/quillon; else bin=$QUILLON_BIN; fi
fi
if [ -z "$bin" ]; then
  for c in "$here/../quillon" "$here/../build-bench/quillon" "$here/../build-rel/quillon"; do
    if [ -x "$c" ]; then
      bin=$c
      break
    fi
  done
fi
if [ -z "$bin" ] || [ ! -x "$bin" ]; then
  echo "alt_t_tmux: no door binary (give its path, set QUILLON_BIN, or build build-bench/ first)" >&2
  exit 2
fi
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")
tool=$(dirname "$bin")/quillon-dropfile
if [ ! -x "$tool" ]; then
  echo "alt_t_tmux: $tool is missing (it is built beside the door)" >&2
  exit 2
fi

work=$(mktemp -d /tmp/quillon-altt-XXXXXX)
sock="quillon-altt-$$"
printf 'set -g status off\n' >"$work/tmux.conf"
tm() { tmux -L "$sock" -f "$work/tmux.conf" "$@"; }
cleanup() {
  [ -n "${measure_pid:-}" ] && kill "$measure_pid" 2>/dev/null
  if [ -s "$work/door.pid" ]; then
    local pid
    pid=$(cat "$work/door.pid")
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  fi
  tm kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
die() {
  echo "alt_t_tmux: $*" >&2
  if [ -s "$work/board/stderr" ]; then
    echo "--- the door's stderr:" >&2
    cat "$work/board/stderr" >&2
  fi
  exit 1
}

board=$work/board
mkdir -p "$board"
(cd "$board" && "$tool" create PCEDOOR.DA0 ComPort=1 CommDriver=0 LocalLogon=0 AnsiGraphics=1 MinutesAllowed=60 \
  >/dev/null && "$tool" create EXPRESS.CF0 >/dev/null) || die "the drop files"
# 80-column lines (78 characters and CR LF), the first and the last unlike
# any other.
python3 - "$board/BIG.TXT" "$megabytes" <<'PY' || die "BIG.TXT"
import sys
path, size = sys.argv[1], int(float(sys.argv[2]) * 1e6)
filler = " the quick brown fox jumps over the lazy dog while the sysop reads"
parts, total, n = [b"first line of the file\r\n"], 24, 0
while total < size:
    line = ("line %d" % (100000 + n) + filler)[:78].ljust(78, ".").encode() + b"\r\n"
    parts.append(line)
    total += len(line)
    n += 1
parts.append(b"last line of the file\r\n")
open(path, "wb").write(b"".join(parts))
PY

# The door's pane: its local screen, 80x25 as a sysop's console.
cat >"$work/door.sh" <<INNER
cd "$board" || exit 1
echo \$\$ >"$work/door.pid"
QUILLON_COM1=tcp-listen:127.0.0.1:0 exec "$bin" 2>"$board/stderr"
INNER
tm new-session -d -s door -x 80 -y 25 "bash $work/door.sh" || die "tmux did not start"
port=
for _ in $(seq 300); do
  port=$(sed -n 's/.*waiting for a caller on [^ ]*:\([0-9]*\).*/\1/p' "$board/stderr" 2>/dev/null)
  [ -n "$port" ] && break
  sleep 0.02
done
[ -n "$port" ] || die "the door never waited for a caller"

# The caller: telnet in a pane of its own (its keyboard there), all it
# receives written to a file.
: >"$work/caller.out"
tm new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $port >'$work/caller.out'; sleep 600" ||
  die "the caller's pane did not start"

# The sysop's keys go to the door's pane once the caller has the form's
# first field; the caller's file is read as it grows, every arrival
# timestamped.
cat >"$work/measure.py" <<'PY'
import subprocess, sys, time
out_path, big_path, sock, conf, megabytes, runs = sys.argv[1:7]
runs = max(1, int(runs))
want = open(big_path, "rb").read()
first, last = b"first line of the file\r\n", b"last line of the file\r\n"
form = b"\x1b[12;10H\x1b[0;37m"

def tmux(*args):
    return subprocess.run(["tmux", "-L", sock, "-f", conf] + list(args), check=True,
                          capture_output=True).stdout.decode("utf-8", "replace")

def fail(why):
    print("alt_t_tmux: " + why, file=sys.stderr)
    sys.exit(1)

got = bytearray()
f = open(out_path, "rb", buffering=0)

def read_until(pred, timeout):
    """Reads the caller's file as it grows until pred(); the time of the
    read that made it true, or None."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        chunk = f.read(1 << 20)
        if chunk:
            got.extend(chunk)
            if pred():
                return time.monotonic()
        else:
            time.sleep(0.0005)
    return None

if read_until(lambda: got.find(form) >= 0, 60) is None:
    fail("the caller never got the form")
def show_once():
    """The sysop shows BIG.TXT once: the caller's bytes of it and the
    seconds from its first line to its last."""
    tmux("send-keys", "-t", "door", "M-t")
    end = time.monotonic() + 30
    while "Enter path" not in tmux("capture-pane", "-p", "-t", "door"):
        if time.monotonic() > end:
            fail("Alt-T gave no prompt on the door's screen")
        time.sleep(0.01)
    mark = len(got)
    tmux("send-keys", "-t", "door", "-l", "BIG.TXT")
    tmux("send-keys", "-t", "door", "Enter")
    t0 = read_until(lambda: got.find(first, mark) >= 0, 60)
    if t0 is None:
        fail("the file's first line never reached the caller")
    start = got.find(first, mark)
    t1 = read_until(lambda: got.find(last, start) >= 0, 120)
    if t1 is None:
        fail("the file's last line never reached the caller (%d bytes of it came)" % (len(got) - start))
    shown = bytes(got[start:got.find(last, start) + len(last)])
    if shown != want:
        at = next((i for i in range(min(len(shown), len(want))) if shown[i] != want[i]), min(len(shown), len(want)))
        print("alt_t_tmux: the caller's bytes differ from BIG.TXT at offset %d (%d bytes came, %d sent): %r vs %r"
              % (at, len(shown), len(want), shown[at:at + 40], want[at:at + 40]), file=sys.stderr)
    # The screen scrolled the prompt away; the next Alt-T's prompt is new.
    end = time.monotonic() + 30
    while "Enter path" in tmux("capture-pane", "-p", "-t", "door"):
        if time.monotonic() > end:
            fail("the door's screen still shows the prompt after the file")
        time.sleep(0.01)
    return shown, t1 - t0

def report(what, shown, seconds):
    rate = len(shown) / seconds / 1e6 if seconds > 0 else 0.0
    print("%-48s %8d bytes  %7.3f s  %8.2f MB/s  %s" % (what, len(shown), seconds, rate,
          "intact" if shown == want else "BYTES DIFFER"))
    return rate

best = None
intact = True
for run in range(runs):
    shown, seconds = show_once()
    rate = report("  Alt-T in tmux, run %d" % (run + 1), shown, seconds)
    intact = intact and shown == want
    if best is None or rate > best[0]:
        best = (rate, shown, seconds)
rate = report("Alt-T of a file by the real door in tmux, telnet", best[1], best[2])
met = intact and rate >= 11.5
print("@row\tOutput, real door in tmux to telnet, Alt-T of a %s MB file\t%.2f MB/s\t-\t-\t>= 11.5 MB/s\t%s"
      % (megabytes, rate, "met" if met else "NOT MET"))
sys.exit(0 if intact else 1)
PY
# In the background, so that a signal to this script ends the run at once.
python3 "$work/measure.py" "$work/caller.out" "$board/BIG.TXT" "$sock" "$work/tmux.conf" "$megabytes" "$runs" &
measure_pid=$!
wait "$measure_pid"
status=$?
measure_pid=
exit "$status"
