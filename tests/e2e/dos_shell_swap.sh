#!/bin/bash
# The DOS shell's swap file where the disk can fail it, and the shell's end
# from outside: Alt-J with TMP on a full 64 KB tmpfs still reaches a shell
# (the swap file goes to the next directory); a COMSPEC that names no
# program gives way to the host's shell; SIGHUP, SIGTERM or SIGINT (sent
# to the door, not typed at the shell) while the shell runs ends the door
# through its exit chain (drop files written back, level 0) and leaves no
# swap file anywhere; and Alt-J for a caller on the
# FOSSIL driver with only EMS to swap to.
test_name="DOS shell swap"
. "$(dirname "$0")/lib/tmux_env.sh"
. "$(dirname "$0")/lib/dos_shell_env.sh"
# The pane's rows end to end, for a message the screen wrapped.
pane_joined_shows() {
  for _ in $(seq 100); do
    tm capture-pane -p -J -t door | tr -d '\n' | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
in_shell() { pane_shows 'Type "EXIT" to return to MARLOX Version 2.67'; }
drop_files() {
  (cd "$1" && "$tool" create PCEDOOR.DA0 LocalLogon=1 MinutesAllowed=60 >/dev/null &&
    "$tool" create EXPRESS.CF0 >/dev/null)
}
minutes_written_back() { "$tool" show "$1/PCEDOOR.DA0" | grep -qE '^MinutesAllowed=(59|60)$'; }

# ---- TMP on a full disk ----
full="$work/full"
mkdir -p "$full"
if mount -t tmpfs -o size=64k tmpfs "$full" 2>/dev/null; then
  head -c 1M /dev/zero >"$full/filler" 2>/dev/null
  tdir="$work/tmpfull"
  start_door "$tdir" "TMP=C:$full QUILLON_CLOCK=2024-03-01T12:00:05"
  check "full TMP: the form is on the screen" pane_shows "hANDLE: ["
  key M-j
  check "full TMP: Alt-J still reaches a shell" in_shell
  shell_line 'ls -A >listing.txt'
  shell_line 'exit'
  check "full TMP: the form is back" pane_shows "Thnx for waiting."
  check "full TMP: the swap file was in the door's directory" \
    test "$(grep -cvE '^(pane.sh|stderr|pid|QUILLON.NFO|listing.txt)$' "$tdir/listing.txt")" = 1
  rm -f "$tdir/listing.txt"
  check "full TMP: nothing left in the door's directory" only_door_files "$tdir"
  check "full TMP: nothing but the filler in TMP" test "$(ls -A "$full")" = filler
  key M-h
  check "full TMP: level 0" test "$(exit_level "$tdir")" = 0
  # No room anywhere: a read-only door directory as well.
  rdir="$work/noroom"
  mkdir -p "$rdir"
  start_door "$rdir" "TMP=C:$full QUILLON_CLOCK=2024-03-01T12:00:05"
  check "no room: the form" pane_shows "hANDLE: ["
  chmod 0555 "$rdir"
  key M-j
  check "no room: the sysop is told on the screen" pane_joined_shows "no room for the DOS shell's swap file"
  check "no room: and on stderr" grep -qF "no room for the DOS shell's swap file" "$rdir/stderr"
  chmod 0755 "$rdir"
  check "no room: and the door goes on" pane_shows "Thnx for waiting."
  key M-h
  door_ended "$rdir"
  umount "$full"
else
  echo "ok   (no tmpfs mount here: the full-disk part did not run)"
fi

# ---- a COMSPEC that names nothing ----
for comspec in /nonexistent/shell 'C:\NOPE.COM'; do
  cdir="$work/comspec-${comspec//[^A-Za-z]/}"
  start_door "$cdir" "COMSPEC='$comspec' QUILLON_CLOCK=2024-03-01T12:00:05"
  check "COMSPEC=$comspec: the form" pane_shows "hANDLE: ["
  key M-j
  check "COMSPEC=$comspec: Alt-J gives the host's shell" in_shell
  shell_line 'echo "sh $((5 * 5))"'
  check "COMSPEC=$comspec: it runs commands" pane_shows "sh 25"
  shell_line 'exit'
  check "COMSPEC=$comspec: the door is back" pane_shows "Thnx for waiting."
  key M-h
  door_ended "$cdir"
done

# ---- SIGHUP, SIGTERM and SIGINT while the shell runs ----
for sig in HUP TERM INT; do
  sdir="$work/sig$sig"
  mkdir -p "$sdir"
  drop_files "$sdir"
  start_door "$sdir" "QUILLON_CLOCK=2024-03-01T12:00:05"
  check "SIG$sig: the form" pane_shows "hANDLE: ["
  key M-j
  check "SIG$sig: in the shell" in_shell
  shell_line 'ls -A >listing.txt'
  for _ in $(seq 50); do [ -s "$sdir/listing.txt" ] && break; sleep 0.1; done
  check "SIG$sig: the swap file is there during the shell" \
    test "$(grep -cvE '^(pane.sh|stderr|pid|PCEDOOR.DA0|EXPRESS.CF0|QUILLON.NFO|listing.txt)$' "$sdir/listing.txt")" = 1
  rm -f "$sdir/listing.txt"
  kill -s "$sig" "$(cat "$sdir/pid")"
  check "SIG$sig: the door ends with level 0" test "$(exit_level "$sdir")" = 0
  check "SIG$sig: no swap file left" only_door_files "$sdir"
  check "SIG$sig: the drop file was written back" minutes_written_back "$sdir"
done

# ---- Ctrl-C typed at a shell without job control ----
# The terminal sends it to its whole foreground group, the door's too: it
# ends the sysop's program, and the door comes back and goes on.
cdir="$work/ctrlc"
mkdir -p "$cdir"
printf '#!/bin/sh\necho "script runs"\nsleep 30\n' >"$cdir/shell.sh"
chmod +x "$cdir/shell.sh"
start_door "$cdir" "QUILLON_COMSPEC=$cdir/shell.sh QUILLON_CLOCK=2024-03-01T12:00:05"
check "Ctrl-C: the form" pane_shows "hANDLE: ["
key M-j
check "Ctrl-C: the sysop's program runs" pane_shows "script runs"
key C-c
check "Ctrl-C: the door is back" pane_shows "Thnx for waiting."
check "Ctrl-C: the door still runs" test ! -s "$cdir/rc"
key M-h
check "Ctrl-C: Alt-H then ends it with level 0" test "$(exit_level "$cdir")" = 0

# ---- over the FOSSIL driver, swapped to EMS only ----
port=$(free_port)
fdir="$work/fossil"
mkdir -p "$fdir"
(cd "$fdir" && "$tool" create PCEDOOR.DA0 LocalLogon=0 ComPort=1 CommDriver=3 MinutesAllowed=60 AnsiGraphics=1 \
  >/dev/null && "$tool" create EXPRESS.CF0 >/dev/null) || echo "FAIL drop files"
start_door "$fdir" "QUILLON_COM1=tcp-listen:127.0.0.1:$port QUILLON_FOSSIL=1 QUILLON_EMS_KB=4096" \
  "QUILLON_CLOCK=2024-03-01T12:00:05"
start_caller "$port"
check "FOSSIL: the caller gets the form" caller_got "hANDLE: "
key M-j
check "FOSSIL: the caller is told" caller_got "SysOp has left the building..."
check "FOSSIL: the sysop has the shell" in_shell
shell_line 'ls -A >listing.txt'
for _ in $(seq 50); do [ -s "$fdir/listing.txt" ] && break; sleep 0.1; done
check "EMS only: no swap file during the shell" \
  test "$(grep -cvE '^(pane.sh|stderr|pid|PCEDOOR.DA0|EXPRESS.CF0|QUILLON.NFO|listing.txt)$' "$fdir/listing.txt")" = 0
rm -f "$fdir/listing.txt"
shell_line 'exit'
check "FOSSIL: the caller is told the door is back" caller_got "Thnx for waiting."
printf 'Q' >&7
check "FOSSIL: the caller's keys reach the door again" caller_got "Q"
key M-h
check "FOSSIL: Alt-H hangs the caller up" caller_got "<HANGUP>"
check "FOSSIL: level 0" test "$(exit_level "$fdir")" = 0
exec 7>&-

if [ "$fails" -ne 0 ]; then
  echo "--- last pane:"
  pane
  echo "--- stderr:"
  cat "$work"/*/stderr 2>/dev/null
  echo "$fails check(s) failed"
  exit 1
fi
echo "PASS"
