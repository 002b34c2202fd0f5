#!/usr/bin/env bash
# A call recorded by quillon-board --record: a caller on real telnet in a
# tmux window fills in the form while the sysop chats with him from
# quillon-spy. Played again in a window of the same size, by asciinema and
# by quillon-apps replay, the recording ends on the screen the caller's
# terminal ended on; it holds the sysop's chat as the caller saw it and
# nothing of the sysop's own screen (the status bar).
test_name="board record"
tools_needed="telnet asciinema"
. "$(dirname "$0")/lib/tmux_env.sh"
. "$(dirname "$0")/lib/board_tmux.sh"
spy="$QUILLON_BIN/quillon-spy"
apps="$QUILLON_BIN/quillon-apps"

start_board --record --spy

field_at() {  # the caller's cursor at column COL (0-based), row ROW
  for _ in $(seq 100); do
    [ "$(tm display -p -t caller '#{cursor_x},#{cursor_y}')" = "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

tm new-session -d -s board -x 80 -y 25 -n caller "telnet 127.0.0.1 $port; sleep 120"
caller_shows "Your handle:" 150 || fail "the caller is never asked his handle"
tm send-keys -t caller "kelda" Enter
caller_shows "hANDLE: [" 150 || fail "the caller never sees the form"
spy_sock="$bbs/nodes/0/spy"
for _ in $(seq 100); do [ -S "$spy_sock" ] && break; sleep 0.1; done
tm new-window -t board: -n door "'$spy' '$spy_sock'; sleep 120"
pane_shows "hANDLE: [" || fail "the spy never shows the form"

# A fast typist: every answer sent at once, the next when the cursor is at
# the next field.
answers=(kelda "k. elda" "main st 1" 1234 555-1234 member fun zorvania 12 19 "the dome" a b c d e f)
starts=(9,11 50,11 10,12 49,12 67,12 28,13 36,14 23,15 17,16 28,16 29,17 6,19 32,19 59,19 6,20 32,20 59,20)
for i in 0 1 2 3; do
  field_at "${starts[$i]}" || fail "the caller's cursor never reached field $((i + 1))"
  tm send-keys -t caller -l -- "${answers[$i]}"
  tm send-keys -t caller Enter
done
field_at "${starts[4]}" || fail "the caller's cursor never reached field 5"
key M-c
tm send-keys -t door -l -- "sysop here"
caller_shows "sysop here" 150 || fail "the caller never sees the sysop's chat"
key Escape
# The field goes on where the chat left the cursor.
for i in $(seq 4 16); do
  [ "$i" = 4 ] || field_at "${starts[$i]}" || fail "the caller's cursor never reached field $((i + 1))"
  tm send-keys -t caller -l -- "${answers[$i]}"
  tm send-keys -t caller Enter
done
caller_shows "Coding: kelda^zva" 150 || fail "the caller never sees the closing screen"
for _ in $(seq 100); do grep -q recording "$bbs/calls.log" 2>/dev/null && break; sleep 0.1; done
caller_shows "onnection closed by foreign host." 150 || fail "the board never hangs up"

# The caller's last screen, without what telnet itself wrote at the close.
caller | sed 's/^.*onnection closed by foreign host\.$//; s/ *$//' >"$work/caller.txt"
rec=$(sed -n 's/.* recording \(recordings\/[^ ]*\.cast\).*/\1/p' "$bbs/calls.log")
check "calls.log names the call's recording ($rec)" test -n "$rec" -a -f "$bbs/$rec"
check "the recording is the sysop's alone (0600)" test "$(stat -c %a "$bbs/$rec")" = 600
header=$(head -1 "$bbs/$rec")
check "the header has the caller's window, 80x25 ($header)" grep -q '"width": 80, "height": 25' <<<"$header"
# All the text of the recording, as one stream without its colours and
# cursor moves.
python3 -c 'import json, re, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
text = "".join(e[2] for e in map(json.loads, lines[1:]) if e[1] == "o")
sys.stdout.write(re.sub("\x1b\\[[0-9;?]*[A-Za-z]", "", text))' "$bbs/$rec" >"$work/seen.txt"
check "the recording holds the sysop's chat as the caller saw it" grep -q "sysop here" "$work/seen.txt"
check "the recording holds nothing of the sysop's status bar" bash -c "! grep -q 'LvL' '$work/seen.txt'"
check "the title screen's code page 437 is UTF-8 in it" grep -q "█████" "$work/seen.txt"

replayed() {  # replayed NAME COMMAND: the last screen of COMMAND in a new 80x25 window
  tm new-window -t board: -n "$1" "$2; sleep 120"
  local last= now=
  for _ in $(seq 100); do
    sleep 0.3
    now=$(tm capture-pane -p -t "$1")
    [ "$now" = "$last" ] && grep -qF "Coding: kelda^zva" <<<"$now" && break
    last=$now
  done
  tm capture-pane -p -t "$1" | sed 's/ *$//' >"$work/$1.txt"
}
same_screen() { diff "$work/caller.txt" "$work/$1.txt" >"$work/$1.diff"; }
replayed asciinema "asciinema play -s 20 '$bbs/$rec'"
check "asciinema play ends on the caller's last screen" same_screen asciinema
id=$("$apps" -d "$bbs" list | awk '{print $1}')
replayed apps "'$apps' -d '$bbs' replay $id --speed 20"
check "quillon-apps replay ends on the caller's last screen" same_screen apps
if [ "$fails" != 0 ]; then
  echo "--- caller:"; cat "$work/caller.txt"
  cat "$work/asciinema.diff" "$work/apps.diff" 2>/dev/null | head -40
fi

kill -TERM "$caller_pid"
wait "$caller_pid"
caller_pid=
[ "$fails" = 0 ] && echo PASS
exit "$fails"
