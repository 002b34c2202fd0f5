#!/bin/bash
# A caller with the system's own telnet client in a tmux pane: the keys
# tmux sends for Backspace (DEL), Home, End, Delete, Insert, the cursor
# keys, PgUp and F11 edit the fields as they say or leave no trace, typed
# without waiting for the door's echo; the report holds the answers meant.
test_name="telnet keys"
tools_needed="telnet"
. "$(dirname "$0")/lib/tmux_env.sh"

cd "$work" || exit 1
"$tool" create PCEDOOR.DA0 LocalLogon=0 ComPort=1 MinutesAllowed=60 AnsiGraphics=1 >/dev/null || fail "drop file"
"$tool" create EXPRESS.CF0 >/dev/null || fail "board file"
(QUILLON_COM1=tcp-listen:127.0.0.1:0 TERM=dumb "$bin" >stdout 2>stderr </dev/null; echo $? >rc) &
port=$(listen_port stderr)
[ -n "$port" ] || fail "the door never waited for a caller"
tm new-session -d -x 80 -y 25 -s door "telnet 127.0.0.1 $port; sleep 60" || fail "tmux did not start"
pane_shows "hANDLE: [" || fail "the form never reached the caller"

keys() { tm send-keys -t door "$@"; }
keys -l "kelda"; keys BSpace; keys -l "x"; keys Enter                     # KELDX
keys -l "abcd"; keys Home; keys -l "x"; keys End; keys -l "y"; keys Enter  # XBCDY
keys -l "abc"; keys Left Left DC; keys Enter                               # AC
keys -l "12"; keys PPage F11; keys -l "34"; keys Enter                     # 1234
keys -l "555"; keys IC; keys -l "1"; keys Enter                             # 5551
for _ in $(seq 12); do keys Enter; done
check "the door ended with level 0" test "$(exit_level "$work")" = 0

report_line() { tr -d '\r' < QUILLON.NFO | grep -F -- "$1"; }
check "handle: Backspace deleted" test "$(report_line "hANDLE   : ")" = "hANDLE   : KELDX"
check "real name: Home and End moved" test "$(report_line "rEAL nAME: ")" = "rEAL nAME: XBCDY"
check "address: Left and Delete" test "$(report_line "aDDRESS  : ")" = "aDDRESS  : AC"
check "zip code: PgUp and F11 left out" test "$(report_line "ziP cODE : ")" = "ziP cODE : 1234"
check "phone: Insert left out" test "$(report_line "hOMEPHONE: ")" = "hOMEPHONE: 5551"

[ "$fails" -eq 0 ] || exit 1
echo "PASS"
