#!/bin/bash
# A DOOR32.SYS socket door with a real telnet client: the stand-in board
# negotiates with telnet, hands the socket to the door, and the caller types
# the form in tmux at a typist's pace. The door offers nothing again, so
# telnet stays in the character mode the board set up (no local echo), the
# answers land in QUILLON.NFO, and the caller is back at the board after.
test_name="door32 telnet"
tools_needed="telnet"
. "$(dirname "$0")/lib/tmux_env.sh"

python3 "$(dirname "$0")/lib/door32_board.py" "$work" "$QUILLON_BIN/quillon" 2>"$work/board.err" &
caller_pid=$!
port=$(listen_port "$work/board.err")
[ -n "$port" ] || fail "the board never listened: $(cat "$work/board.err")"

tm new-session -d -x 80 -y 25 -s door "telnet 127.0.0.1 $port; sleep 60" || fail "tmux did not start"
wait_for "hANDLE: ["
before=$(cat "$work/door32.sys")
type_answer "kelda"
# The pane shows plain text only: telnet passes the form's code page 437
# lines through as they are.
check "the door echoes the handle, upper case" pane_shows "KELDA"
no_local_echo() { ! pane | grep -q kelda; }
check "telnet does not echo locally" no_local_echo
type_answer ""
type_answer ""
type_answer "12"
for _ in $(seq 13); do type_answer ""; done
check "the caller is back at the board" pane_shows "Back at the board, level 0."
check "the answer file has his handle" grep -qa "hANDLE   : KELDA" "$work/QUILLON.NFO"
check "the answer file has his zip code" grep -qa "ziP cODE : 12" "$work/QUILLON.NFO"
check "door32.sys is as the board wrote it" test "$(cat "$work/door32.sys")" = "$before"
[ "$fails" = 0 ] || fail "$fails checks failed"
echo "PASS"
