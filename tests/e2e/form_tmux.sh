#!/bin/bash
# The door on a real terminal: tmux at 80x25 runs it, the sysop types the
# answers key by key, the pane shows the coloured form, and the terminal is
# given back as it was when the door ends.
test_name="form"
. "$(dirname "$0")/lib/tmux_env.sh"


cd "$work" || exit 1
tm new-session -d -x 80 -y 25 -s door \
  "cd '$work' && stty -g > tty.before && '$bin'; echo \$? > rc; stty -g > tty.after; \
   cmp -s tty.before tty.after && echo TERMINAL-BACK; sleep 60" || fail "tmux did not start"

wait_for "hANDLE: ["
pane=$(tm capture-pane -p -t door)
echo "$pane" | grep -qF "hANDLE: [····························] rEALNAME: [·····························]" \
  || fail "row 12 of the form"
echo "$pane" | grep -qF "VNQ: [·················]  TZL: [·················]  ZVA:  [·················]" \
  || fail "row 21 of the form"
echo "$pane" | grep -qF "[qUiLLON v1.o2]" || fail "the logo's last line"
coloured=$(tm capture-pane -p -e -t door)
# Labels in light blue, templates in dark grey.
echo "$coloured" | grep -qF $'\e[94mhANDLE: \e[90m[' || fail "label and template colours"

# The sysop narrows the window while the door waits for a key: the door is
# told, and draws what fits at once instead of at its next look.
sleep 1
tm resize-window -t door -x 70 -y 25
narrow="-- 25-line screen: rows 25-25 and columns 71-80 not shown --"
for _ in $(seq 20); do pane | grep -qF -- "$narrow" && break; sleep 0.1; done
pane | grep -qF -- "$narrow" || fail "no redraw within 2 s of the window narrowing"
tm resize-window -t door -x 80 -y 25
pane_drops "$narrow" || fail "the note stayed when the window grew back"
pane | grep -qF "hANDLE: [····························] rEALNAME: [·····························]" \
  || fail "row 12 of the form after the window grew back"

type_answer "kelda"
wait_for "hANDLE: [KELDA"
type_answer "real name"
for _ in $(seq 15); do type_answer ""; done

door_ended "$work" 100 || fail "the door did not end"
[ "$(cat rc)" = 0 ] || fail "exit level: $(cat rc)"
wait_for "TERMINAL-BACK"
# The last frame stays standing; the shell's lines below it push its top
# into the history.
pane=$(tm capture-pane -p -S -50 -t door)
echo "$pane" | grep -qF "ZVA bRiNGS yOU tHiS eXCELLENT aPPLY dOOR!!.." || fail "the closing screen stays standing"

report=$(tr -d '\r' < QUILLON.NFO)
echo "$report" | grep -qx "hANDLE   : KELDA" || fail "handle in the report"
echo "$report" | grep -qx "rEAL nAME: REAL NAME" || fail "real name in the report"
echo "PASS"
