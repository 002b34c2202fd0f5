#!/bin/bash
# A caller with plain telnet in a tmux pane (a VT-type, UTF-8 terminal): the
# door asks his terminal, which answers, so he reads the form in UTF-8 with
# every row at the row of the form's table, and what he types reaches the
# report.
test_name="telnet tmux"
tools_needed="telnet"
. "$(dirname "$0")/lib/tmux_env.sh"

cd "$work" || exit 1
"$tool" create PCEDOOR.DA0 ComPort=1 CommDriver=0 LocalLogon=0 AnsiGraphics=1 MinutesAllowed=60 >/dev/null &&
  "$tool" create EXPRESS.CF0 >/dev/null || fail "drop files"
QUILLON_COM1=tcp-listen:127.0.0.1:0 TERM=dumb "$bin" </dev/null >stdout 2>stderr &
door_pid=$!
port=$(listen_port stderr)
[ -n "$port" ] || fail "the door never waited for a caller"
tm new-session -d -x 80 -y 25 -s door -e LANG=C.UTF-8 -e LC_ALL=C.UTF-8 "telnet 127.0.0.1 $port; sleep 60" ||
  fail "tmux did not start"

pane_shows "hANDLE: [" || fail "the form never showed"
dots() { printf '·%.0s' $(seq "$1"); }
check "row 12: the handle's cells in UTF-8" test "$(row 12)" = "hANDLE: [$(dots 28)] rEALNAME: [$(dots 29)]"
check "row 13" test "$(row 13)" = "aDDRESS: [$(dots 27)] ziPCODE: [$(dots 4)] hOMEPHONE: [$(dots 12)]"
check "row 16" test "$(row 16)" = "nAME sOME rEFERENCES: [$(dots 56)]"
check "row 19" test "$(row 19)" = "sAY wHAT tHiS eXPRESiONS sTAND fOR:"
check "row 21" test "$(row 21)" = "VNQ: [$(dots 17)]  TZL: [$(dots 17)]  ZVA:  [$(dots 17)]"
row_has() { row "$1" | grep -qF -- "$2"; }
check "the logo's last line at row 9" row_has 9 "[qUiLLON v1.o2]"
check "nothing of the probe on row 1" test -z "$(row 1 | tr -d ' ')"

type_key -l -- "kelda"
type_key Enter
pane_shows "hANDLE: [KELDA" || fail "the typed handle is not shown"
for _ in $(seq 16); do type_key Enter; done
for _ in $(seq 150); do kill -0 "$door_pid" 2>/dev/null || break; sleep 0.1; done
wait "$door_pid"
check "level 0" test $? = 0
check "the handle in the report" grep -qx $'hANDLE   : KELDA\r' QUILLON.NFO
[ "$fails" = 0 ] && echo "PASS" || { echo "--- pane:"; pane; echo "$fails check(s) failed"; exit 1; }
