#!/bin/bash
# The door on a real terminal: tmux at 80x25 runs it, the sysop types the
# answers key by key, the pane shows the coloured form, and the terminal is
# given back as it was when the door ends.
set -u
bin="${QUILLON_BIN:?}/quillon"
if ! command -v tmux >/dev/null; then
  echo "SKIP: tmux is not installed"
  exit 0
fi
work=$(mktemp -d)
sock="quillon-form-$$"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- pane:"
  tmux -L "$sock" capture-pane -p -t door 2>/dev/null
  exit 1
}

# Waits until the pane shows a text (fixed string), up to about 10 s.
wait_for() {
  for _ in $(seq 100); do
    tmux -L "$sock" capture-pane -p -t door | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "the pane never showed: $1"
}

# One key at a time, as a person types: the door drops the local type-ahead
# after every key, as it did on the PC, so the next key goes only once the
# cursor has moved for the last one (up to 3 s; the last Enter ends the form).
cursor() { tmux -L "$sock" display -p -t door '#{cursor_x},#{cursor_y}'; }
send_one() {
  local before
  before=$(cursor)
  tmux -L "$sock" send-keys -t door "$@"
  for _ in $(seq 60); do
    [ "$(cursor)" != "$before" ] && return
    sleep 0.05
  done
}
type_slowly() {
  local s="$1" i
  for ((i = 0; i < ${#s}; i++)); do send_one -l -- "${s:i:1}"; done
  send_one Enter
}

cd "$work" || exit 1
tmux -L "$sock" new-session -d -x 80 -y 25 -s door \
  "cd '$work' && stty -g > tty.before && '$bin'; echo EXIT=\$? > exit.txt; stty -g > tty.after; \
   cmp -s tty.before tty.after && echo TERMINAL-BACK; sleep 60" || fail "tmux did not start"

wait_for "hANDLE: ["
pane=$(tmux -L "$sock" capture-pane -p -t door)
echo "$pane" | grep -qF "hANDLE: [····························] rEALNAME: [·····························]" \
  || fail "row 12 of the form"
echo "$pane" | grep -qF "VNQ: [·················]  TZL: [·················]  ZVA:  [·················]" \
  || fail "row 21 of the form"
echo "$pane" | grep -qF "[qUiLLON v1.o2]" || fail "the logo's last line"
coloured=$(tmux -L "$sock" capture-pane -p -e -t door)
# Labels in light blue, templates in dark grey.
echo "$coloured" | grep -qF $'\e[94mhANDLE: \e[90m[' || fail "label and template colours"

type_slowly "kelda"
wait_for "hANDLE: [KELDA"
type_slowly "real name"
for _ in $(seq 15); do type_slowly ""; done

for _ in $(seq 100); do [ -f exit.txt ] && break; sleep 0.1; done
[ -f exit.txt ] || fail "the door did not end"
grep -qx "EXIT=0" exit.txt || fail "exit level: $(cat exit.txt)"
wait_for "TERMINAL-BACK"
# The last frame stays standing; the shell's lines below it push its top
# into the history.
pane=$(tmux -L "$sock" capture-pane -p -S -50 -t door)
echo "$pane" | grep -qF "ZVA bRiNGS yOU tHiS eXCELLENT aPPLY dOOR!!.." || fail "the closing screen stays standing"

report=$(tr -d '\r' < QUILLON.NFO)
echo "$report" | grep -qx "hANDLE   : KELDA" || fail "handle in the report"
echo "$report" | grep -qx "rEAL nAME: REAL NAME" || fail "real name in the report"
echo "PASS"
