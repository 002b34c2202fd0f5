#!/bin/bash
# The door in a terminal (a tmux pane) whose stderr is that terminal: its
# "waiting for a caller" line never stays over the drawn screen. On a pane
# of the screen's height the screen is whole again (its top row, the bar)
# once the caller is on; on a taller one the line stays readable below the
# screen. When the door ends, the line is there below the last screen.
test_name="stderr lines tmux"
. "$(dirname "$0")/lib/tmux_env.sh"

cd "$work" || exit 1
"$tool" create PCEDOOR.DA0 ComPort=1 CommDriver=0 LocalLogon=0 AnsiGraphics=1 MinutesAllowed=60 >/dev/null &&
  "$tool" create EXPRESS.CF0 >/dev/null || fail "drop files"
cp "$QUILLON_SRC/examples/board/DEMO.ANS" "$QUILLON_SRC/examples/board/DEMO.ASC" .

screen_has_no_line() { ! tm capture-pane -p -t door | head -25 | grep -q 'quillon:'; }
last_line() { tm capture-pane -p -t door | sed 's/ *$//' | grep -v '^$' | tail -1; }
waiting_line() { tm capture-pane -p -S -100 -t door | grep -o 'waiting for a caller on 127.0.0.1:[0-9]*' | head -1; }
about="qUiLLON v1.o2 fOR pC-eXPRESS by kelda of ZORVANiA!"

for height in 25 28; do
  rm -f rc
  tm kill-session -t door 2>/dev/null
  tm new-session -d -x 80 -y "$height" -s door -c "$work" -e LANG=C.UTF-8 \
    "QUILLON_COM1=tcp-listen:127.0.0.1:0 $bin; echo \$? >rc; sleep 60" || fail "tmux did not start"
  line=
  for _ in $(seq 100); do
    line=$(waiting_line)
    [ -n "$line" ] && break
    sleep 0.1
  done
  [ -n "$line" ] || fail "$height rows: no waiting line on the pane"
  port=${line##*:}
  # A caller who stays a moment, then hangs up.
  python3 - "$port" <<'EOF' &
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
end = time.monotonic() + 2.0
while time.monotonic() < end:
    s.settimeout(end - time.monotonic())
    try:
        if not s.recv(65536):
            break
    except OSError:
        break
s.close()
EOF
  caller_pid=$!
  pane_shows "leaves a field empty" || fail "$height rows: the title never showed"
  sleep 0.3
  check "$height rows: the bar's top row is whole" test "$(row 1 | sed 's/^ *//')" = "$about"
  if [ "$height" -gt 25 ]; then
    check "$height rows: the waiting line below the screen" test "$(row 26)" = "quillon: $line"
  fi
  check "$height rows: no stderr line on the screen" screen_has_no_line
  wait "$caller_pid"
  caller_pid=
  door_ended "$work" || fail "$height rows: the door did not end after the hang-up"
  check "$height rows: the waiting line again below the last screen" test "$(last_line)" = "quillon: $line"
done
[ "$fails" = 0 ] && echo "PASS" || { echo "--- pane:"; pane; echo "$fails check(s) failed"; exit 1; }
