#!/bin/bash
# The sysop's keys on a real terminal reach the answers whole, however fast
# they come: one answer typed at 10 ms a key, one pasted through tmux's
# buffer, one sent as a single string, each followed at once by Enter and
# the next, never waiting for the door's echo. Extended keys that are not
# the field editor's (PgUp, F11, Alt-Z, Alt-X) leave no trace in an answer.
# Ctrl-C of the door (SIGINT) ends it with level 0 and the terminal back.
test_name="keys"
. "$(dirname "$0")/lib/tmux_env.sh"

# The door in a fresh pane, in DIR (local mode: no drop files there).
start_door() {
  tm kill-session -t door 2>/dev/null
  tm new-session -d -x 80 -y 25 -s door \
    "cd '$1' && stty -g > tty.before && sh -c 'echo \$\$ > pid; exec \"$bin\"'; echo \$? > rc; \
     stty -g > tty.after; cmp -s tty.before tty.after && echo TERMINAL-BACK; sleep 60" \
    || fail "tmux did not start"
  pane_shows "hANDLE: [" || fail "the form never showed"
}
typed_fast() {  # one key at a time, 10 ms apart, whatever the door has echoed
  local s="$1" i
  for ((i = 0; i < ${#s}; i++)); do
    tm send-keys -t door -l -- "${s:i:1}"
    sleep 0.01
  done
}
# A line of the report, its CR taken off.
report_line() { tr -d '\r' < "$1/QUILLON.NFO" | grep -F -- "$2"; }

run1="$work/run1"
mkdir -p "$run1"
start_door "$run1"
handle="abcdefghijklmnopqrstuvwxyz12"  # 28: the handle's whole field
realname="the quick brown fox jumps ov"
address="zyxwvutsrqponmlkjihgfedcba9"  # 27: the address's whole field
typed_fast "$handle"
tm send-keys -t door Enter
tm set-buffer -b answer -- "$realname"
tm paste-buffer -t door -b answer
tm send-keys -t door Enter
tm send-keys -t door -l -- "$address"
tm send-keys -t door Enter
# The zip code, with keys in between that are no part of it.
tm send-keys -t door -l -- "12"
tm send-keys -t door PPage F11 M-z M-x
tm send-keys -t door -l -- "34"
tm send-keys -t door Enter
check "PgUp, F11, Alt-Z and Alt-X leave the field as it was" pane_shows "ziPCODE: [1234]"
for _ in $(seq 13); do tm send-keys -t door Enter; done
check "the door ended with level 0" test "$(exit_level "$run1")" = 0
check "the terminal was given back" pane_shows "TERMINAL-BACK"
upper() { tr '[:lower:]' '[:upper:]' <<<"$1"; }
check "typed at 10 ms a key: the handle whole" \
  test "$(report_line "$run1" "hANDLE   : ")" = "hANDLE   : $(upper "$handle")"
check "pasted: the real name whole" \
  test "$(report_line "$run1" "rEAL nAME: ")" = "rEAL nAME: $(upper "$realname")"
check "sent as one string: the address whole" \
  test "$(report_line "$run1" "aDDRESS  : ")" = "aDDRESS  : $(upper "$address")"
check "the zip code holds only its digits" test "$(report_line "$run1" "ziP cODE : ")" = "ziP cODE : 1234"

# Ctrl-C as a signal (the raw terminal makes the key itself a key).
run2="$work/run2"
mkdir -p "$run2"
start_door "$run2"
typed_fast "kelda"
kill -INT "$(cat "$run2/pid")"
check "SIGINT: level 0 through the exit chain" test "$(exit_level "$run2")" = 0
check "SIGINT: the terminal was given back" pane_shows "TERMINAL-BACK"

[ "$fails" -eq 0 ] || exit 1
echo "PASS"
