#!/bin/bash
# The sysop's Alt-T prompt never waits on a keyboard nobody is at, and the
# call is watched while it is open. Keys from a pipe that ends at the
# prompt: a local door ends at once (level 0, one line on stderr), a door
# with a caller closes the prompt and goes on with him. A caller who hangs
# up while the sysop types a name ends the door with level 99. A prompt
# left alone closes by itself after the inactivity limit. A name typed at
# a UTF-8 terminal (café.txt) finds the file the host spells in UTF-8.
test_name="type file prompt"
. "$(dirname "$0")/lib/tmux_env.sh"
. "$(dirname "$0")/lib/fifo_caller.sh"
row_drops() {
  local n=$1 text=$2
  for _ in $(seq 150); do
    row "$n" | grep -qF -- "$text" || return 0
    sleep 0.1
  done
  echo "     row $n: $(row "$n")"
  return 1
}
remote_files() {
  (cd "$1" && "$tool" create PCEDOOR.DA0 LocalLogon=0 ComPort=1 MinutesAllowed=60 AnsiGraphics=1 \
    UserName="REMOTE CALLER" >/dev/null && "$tool" create EXPRESS.CF0 >/dev/null) || echo "FAIL drop files"
}

# ---- keys from a pipe that ends at the prompt, local mode ----
export TERM=dumb
for keys in '\033t' 'kelda\r\033tLINES.T'; do
  pdir="$work/pipe-$(printf '%s' "$keys" | tr -dc 'a-zA-Z')"
  mkdir -p "$pdir"
  (cd "$pdir" && printf "$keys" | timeout 60 "$bin" >stdout 2>stderr; echo $? >rc)
  check "pipe ends at the prompt ($keys): level 0" test "$(cat "$pdir/rc")" = 0
  check "pipe ends at the prompt ($keys): one line on stderr" \
    bash -c "[ \$(wc -l <'$pdir/stderr') -eq 1 ] && grep -q 'input has ended' '$pdir/stderr'"
done

# ---- keys from a pipe that ends at the prompt, a caller on the line ----
# The prompt closes, the door goes on with the caller, and his hang-up
# ends it.
rdir="$work/pipe-remote"
mkdir -p "$rdir"
remote_files "$rdir"
port=$(free_port)
(cd "$rdir" && { sleep 2; printf '\033tLIN'; } | QUILLON_COM1=tcp-listen:127.0.0.1:$port \
  QUILLON_CLOCK=2024-03-01T12:00:05 timeout 60 "$bin" >stdout 2>stderr; echo $? >rc) &
start_caller "$port"
check "pipe and caller: the caller gets the form" caller_got "hANDLE: "
sleep 3  # the pipe's keys have come and gone
printf 'ABC' >&7
check "pipe and caller: his keys reach the form after the prompt" caller_got "ABC"
check "pipe and caller: the door still runs" test ! -s "$rdir/rc"
hang_up_caller
check "pipe and caller: his hang-up ends it with level 99" test "$(exit_level "$rdir")" = 99
unset TERM

# ---- tmux: a caller hangs up while the sysop types a name ----
start_door() {
  local dir=$1
  shift
  mkdir -p "$dir"
  cat >"$dir/pane.sh" <<INNER
cd "$dir"
$* "$bin" 2>"$dir/stderr"
echo \$? >"$dir/rc"
sleep 60
INNER
  tm kill-session -t door >/dev/null 2>&1
  tm new-session -d -s door -x 80 -y 25 -e LANG=C.UTF-8 -e LC_ALL=C.UTF-8 "bash $dir/pane.sh"
}
hdir="$work/hangup"
mkdir -p "$hdir"
remote_files "$hdir"
port=$(free_port)
start_door "$hdir" "QUILLON_COM1=tcp-listen:127.0.0.1:$port QUILLON_CLOCK=2024-03-01T12:00:05"
start_caller "$port"
check "hang-up: the caller gets the form" caller_got "hANDLE: "
key M-t
check "hang-up: the prompt" row_shows 1 "Enter path + filename to display or Esc to quit"
for c in L I N; do type_key -l "$c"; done
hang_up_caller
check "hang-up: level 99" test "$(exit_level "$hdir")" = 99
check "hang-up: the door says so" pane_shows "No carrier..., Exiting with error level 99."

# ---- tmux: a prompt left alone closes by itself ----
# The clock runs 36 times as fast: the 180 s inactivity limit passes in 5.
idir="$work/idle"
start_door "$idir" "QUILLON_CLOCK=2024-03-01T12:00:05@36"
check "left alone: the form" pane_shows "hANDLE: ["
tm send-keys -t door M-t
check "left alone: the prompt" row_shows 1 "Enter path + filename to display or Esc to quit"
check "left alone: the prompt closes" row_drops 1 "Enter path + filename to display or Esc to quit"
check "left alone: then the door's inactivity limit ends it, level 0" test "$(exit_level "$idir")" = 0

# ---- tmux: a name typed at a UTF-8 terminal ----
udir="$work/utf8"
mkdir -p "$udir"
printf 'the menu of the cafe\r\n' >"$udir/caf"$'\303\251'".txt"
start_door "$udir" "QUILLON_CLOCK=2024-03-01T12:00:05"
check "UTF-8 name: the form" pane_shows "hANDLE: ["
key M-t
check "UTF-8 name: the prompt" row_shows 1 "Enter path + filename to display or Esc to quit"
tm send-keys -t door -l "café.txt"
check "UTF-8 name: the name in the field" row_shows 2 " [café.txt····"
key Enter
check "UTF-8 name: the file is shown" pane_shows "the menu of the cafe"
key M-h
check "UTF-8 name: Alt-H, level 0" test "$(exit_level "$udir")" = 0

if [ "$fails" -ne 0 ]; then
  echo "--- last pane:"
  pane
  echo "--- stderr:"
  for f in "$work"/*/stderr; do echo "$f:"; cat "$f"; done
  echo "$fails check(s) failed"
  exit 1
fi
echo "PASS"
