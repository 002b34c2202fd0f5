# The sysop's console of a door under quillon-board --spy: a caller on real
# telnet in one tmux window, quillon-spy in another. The spy shows the
# caller's form, F2 pages the status bar, Alt-C chats (the caller sees the
# chat and never the bar), Ctrl-] detaches and a new spy sees the whole
# screen again, another user is turned away, and Alt-H hangs the caller up.
test_name="board spy"
tools_needed="telnet"
. "$(dirname "$0")/lib/tmux_env.sh"
. "$(dirname "$0")/lib/board_tmux.sh"
spy="$QUILLON_BIN/quillon-spy"

start_board --spy

row_starts() {  # row_starts ROW TEXT: the spy's screen row ROW (1-based) starts with TEXT
  for _ in $(seq 100); do
    [ "$(pane | sed -n "${1}p" | cut -c1-${#2})" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
spy_sock="$bbs/nodes/0/spy"

tm new-session -d -s board -x 80 -y 25 -n caller "telnet 127.0.0.1 $port; sleep 60"
check "the caller is asked his handle" caller_shows "Your handle:"
tm send-keys -t caller "kelda" Enter
for _ in $(seq 100); do [ -S "$spy_sock" ] && break; sleep 0.1; done
check "the node's console socket is there, the owner's only" test "$(stat -c %a "$spy_sock")" = 600

tm new-window -t board: -n door "'$spy' '$spy_sock'; echo spy-ended-\$?; sleep 60"
check "the spy shows the caller's form" pane_shows "hANDLE: [····"
check "the spy shows the bar's about page" row_starts 1 "                qUiLLON v1.o2"
tm send-keys -t caller "zorro"
check "the caller's typing shows on the spy" pane_shows "hANDLE: [ZORRO"

key F2
check "F2 on the spy pages the bar" row_starts 1 " LvL [ 10]"

key M-c
tm send-keys -t door "hi from the sysop"
check "Alt-C: the caller sees the sysop's chat" caller_shows "hi from the sysop"
check "Alt-C: the spy shows it too" pane_shows "hi from the sysop"
no_bar() { ! tm capture-pane -p -S - -t caller | grep -qE 'LvL|qUiLLON v1.o2 fOR'; }
check "the caller never sees the bar" no_bar
key Escape

key C-]
check "Ctrl-] detaches the spy" pane_shows "detached; the door goes on"
check "the door goes on after the detach" test -z "$(cat "$bbs/calls.log" 2>/dev/null)"
tm respawn-window -k -t door "'$spy' '$spy_sock'; echo spy-ended-\$?; sleep 60"
check "a new spy gets the whole screen" pane_shows "nAME sOME rEFERENCES: ["
check "a new spy gets the bar as the door shows it" row_starts 1 " LvL [ 10]"

# Another user: the socket's mode keeps him out; opened to all by mistake,
# his uid still does.
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
  chmod 755 "$work" "$bbs"
  out=$(runuser -u nobody -- "$spy" "$spy_sock" 2>&1 </dev/null)
  check "another user cannot reach the console ($out)" grep -q "Permission denied" <<<"$out"
  chmod 666 "$spy_sock"
  out=$(runuser -u nobody -- "$spy" "$spy_sock" 2>&1 </dev/null)
  rc=$?
  check "another user's attach is refused ($out)" test "$rc" = 1 -a "$out" = "quillon-spy: refused: this door's console belongs to another user"
  chmod 600 "$spy_sock"
  still_attached() { ! pane | grep -q spy-ended; }
  check "the sysop's spy stays attached" still_attached
else
  echo "skip another user's attach (needs root and the user nobody)"
fi

key M-h
# telnet says so where the door left the cursor; its first letter may go
# to the line end the door sent last.
check "Alt-H hangs the caller up" caller_shows "onnection closed by foreign host."
check "the spy says the door has ended" pane_shows "the door has ended"
for _ in $(seq 100); do [ -s "$bbs/calls.log" ] && break; sleep 0.1; done
check "the call is logged with level 0" grep -q '^.* node 0 handle "kelda" level 0 ' "$bbs/calls.log"
check "the console socket is gone with the door" test ! -e "$spy_sock"

kill -TERM "$caller_pid"
wait "$caller_pid"
check "the board ends on SIGTERM with exit code 0" test $? = 0
caller_pid=
[ "$fails" = 0 ] && echo PASS
exit "$fails"
