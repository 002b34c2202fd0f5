#!/bin/bash
# The DOS shell of Alt-J on a real terminal: the door runs in a tmux pane,
# Alt-J swaps it out and gives the sysop the host's shell with the board's
# PROMPT, "exit" brings the door back with its screen redrawn. Locally the
# form's field keeps what was typed; remotely a telnet caller is told, his
# line stays up through the shell and his keys reach the door afterwards;
# the program holds none of the door's other descriptors.
test_name="DOS shell"
. "$(dirname "$0")/lib/tmux_env.sh"
. "$(dirname "$0")/lib/dos_shell_env.sh"

# ---- local mode ----
ldir="$work/local"
start_door "$ldir" "QUILLON_CLOCK=2024-03-01T12:00:05"
check "the form is on the screen" pane_shows "hANDLE: ["
for c in S Y S O P; do type_key -l "$c"; done
check "the field holds what was typed" pane_shows "SYSOP"
key M-j
check "Alt-J: the board's prompt in the shell" pane_shows 'Type "EXIT" to return to MARLOX Version 2.67'
check "Alt-J: the door's directory is the shell's" pane_shows "$ldir>"
shell_line 'echo "shell says $((6 * 7))"'
check "the shell runs commands" pane_shows "shell says 42"
shell_line 'ls -A >listing.txt'
shell_line "exit"
check "exit: the form is back" pane_shows "hANDLE: ["
check "exit: the field kept its text" pane_shows "SYSOP"
check "exit: the door says so" pane_shows "Thnx for waiting."
check "the swap file was there during the shell" test "$(grep -cvE '^(pane.sh|stderr|pid|PCEDOOR.DA0|EXPRESS.CF0|QUILLON.NFO|listing.txt)$' "$ldir/listing.txt")" = 1
rm -f "$ldir/listing.txt"
check "and is gone afterwards" only_door_files "$ldir"
key M-j
check "a second Alt-J" pane_shows 'Type "EXIT" to return to MARLOX Version 2.67'
shell_line "exit 3"
check "the second exit: the form again" pane_shows "hANDLE: ["
# Keys typed between the shell's end and the door's flush of the type-ahead
# are dropped on purpose, and the restored form shows before that flush: so
# Alt-H is pressed again until the door takes it.
alt_h_ends_door() {
  for _ in 1 2 3 4 5; do
    key M-h
    door_ended "$ldir" 20 && return 0
  done
  return 1
}
check "Alt-H still ends the door" alt_h_ends_door
check "with level 0" test "$(exit_level "$ldir")" = 0

# ---- the sysop's program holds its standard descriptors only ----
# The door was handed more by whoever started it (a pipe on 3, a file on
# 5): none of them reaches the program.
fdir="$work/fds"
mkdir -p "$fdir"
cat >"$fdir/fds.py" <<'PY'
#!/usr/bin/env python3
# Writes the descriptors this program holds into held.txt beside it.
import os
held = []
for fd in range(1024):
    try:
        os.fstat(fd)
        held.append(str(fd))
    except OSError:
        pass
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "held.txt"), "w") as f:
    f.write(" ".join(held) + "\n")
PY
chmod +x "$fdir/fds.py"
door_fds='3< <(exec sleep 100) 5>>extra.txt'
start_door "$fdir" "QUILLON_COMSPEC=$fdir/fds.py QUILLON_CLOCK=2024-03-01T12:00:05"
door_fds=
check "descriptors: the form" pane_shows "hANDLE: ["
check "descriptors: the door holds the pipe and the file" \
  bash -c "ls -l /proc/$(cat "$fdir/pid")/fd | grep -q ' 3 -> pipe:' && ls -l /proc/$(cat "$fdir/pid")/fd | grep -q ' 5 -> .*extra.txt'"
key M-j
for _ in $(seq 100); do [ -s "$fdir/held.txt" ] && break; sleep 0.1; done
check "descriptors: the program holds 0, 1 and 2 only" test "$(cat "$fdir/held.txt" 2>/dev/null)" = "0 1 2"
check "descriptors: the door is back" pane_shows "Thnx for waiting."
key M-h
check "descriptors: level 0" test "$(exit_level "$fdir")" = 0

# ---- remote: a telnet caller waits through the shell ----
port=$(free_port)
rdir="$work/remote"
mkdir -p "$rdir"
(cd "$rdir" && "$tool" create PCEDOOR.DA0 LocalLogon=0 ComPort=1 MinutesAllowed=60 AnsiGraphics=1 \
  UserName="REMOTE CALLER" SecLevel=20 >/dev/null &&
  "$tool" create EXPRESS.CF0 BoardName="Test Board" >/dev/null) || echo "FAIL drop files"
start_door "$rdir" "QUILLON_COM1=tcp-listen:127.0.0.1:$port QUILLON_XMS_KB=4096 QUILLON_CLOCK=2024-03-01T12:00:05"
start_caller "$port"
check "remote: the caller gets the form" caller_got "hANDLE: "
key M-j
check "remote: the caller is told" caller_got "SysOp has left the building..."
check "remote: the sysop has the shell" pane_shows 'Type "EXIT" to return to MARLOX Version 2.67'
printf 'x' >&7  # typed during the shell: not taken
shell_line 'echo "remote $((40 + 2))"'
check "remote: the shell runs commands" pane_shows "remote 42"
shell_line "exit"
check "remote: the caller is told the door is back" caller_got "Thnx for waiting."
check "remote: the form is back locally" pane_shows "hANDLE: ["
printf 'Q' >&7
check "remote: the caller's keys reach the door again" caller_got "Q"
check "remote: what he typed during the shell was dropped" pane_drops "XQ"
key M-h
check "remote: Alt-H hangs the caller up" caller_got "<HANGUP>"
check "remote: level 0" test "$(exit_level "$rdir")" = 0
exec 7>&-

if [ "$fails" -ne 0 ]; then
  echo "--- last pane:"
  pane
  echo "--- stderr:"
  cat "$ldir/stderr" "$rdir/stderr" 2>/dev/null
  echo "$fails check(s) failed"
  exit 1
fi
echo "PASS"
