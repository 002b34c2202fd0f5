#!/bin/bash
# The screen view in a real terminal: screen_demo runs in a detached tmux
# pane of 80x25; the pane must show the PC screen's glyphs and colours
# (no alternate screen), and after a key the last frame stays, the cursor
# is shown below it and the terminal's modes are as they were. The demo
# beeps once and hides the cursor before it ends.
test_name="screen view"
tmux_conf_extra='set -g remain-on-exit on
'
. "$(dirname "$0")/lib/tmux_env.sh"
demo="$QUILLON_BIN/tests/screen_demo"
# Waits up to 10 s for a pane to show TEXT.
wait_for() {
  local text=$1
  for _ in $(seq 100); do
    tm capture-pane -p -t sv | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  return 1
}
# Waits up to 10 s for a file to appear.
wait_file() {
  for _ in $(seq 100); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# The pane runs the demo between two snapshots of the terminal modes, then
# prints a line as a shell prompt would. The exit status is written last,
# so the second snapshot is there when the test sees it.
cat >"$work/pane.sh" <<INNER
stty -g >"$work/stty.before"
QUILLON_SCREEN_DUMP="$work/dump" "$demo" "\$@"
rc=\$?
stty -g >"$work/stty.after"
echo \$rc >"$work/rc"
echo "PROMPT-BACK"
sleep 60
INNER

# ---- 25 rows on a 25-row terminal ----
tm new-session -d -s sv -x 80 -y 25 "bash $work/pane.sh"
check "demo draws its screen" wait_for "Press a key"
plain=$(tm capture-pane -p -t sv)
coded=$(tm capture-pane -p -e -t sv)
line() { sed -n "$1p" <<<"$2"; }
box_top="╔$(printf '═%.0s' $(seq 59))╗"
check "double-line box top" grep -qF -- "$box_top" <<<"$(line 4 "$plain")"
check "box sides" grep -qE -- '^ {9}║ {59}║$' <<<"$(line 5 "$plain")"
check "box bottom" grep -qF -- "╚═══" <<<"$(line 16 "$plain")"
check "title" grep -qF -- "quillon screen view" <<<"$(line 6 "$plain")"
check "CP437 dot, line and arrows" grep -qF -- "dot · line ─── arrows ↑↓→←" <<<"$(line 12 "$plain")"
check "colour blocks" grep -qF -- "████" <<<"$(line 8 "$plain")"
check "box in bright yellow" grep -qF -- $'\e[93m╔' <<<"$(line 4 "$coded")"
check "blue background" grep -qF -- $'\e[44m' <<<"$(line 1 "$coded")"
check "red on light grey" grep -qE -- $'\e\\[(31|47)m\e\\[(31|47)m red on grey' <<<"$(line 10 "$coded")"
check "blinking text" grep -qE -- $'\e\\[5m.*blinking yellow' <<<"$(line 10 "$coded")"
check "bright colours 90-97" grep -qE -- $'\e\\[90m.*\e\\[97m' <<<"$(line 8 "$coded")"
check "the beep rang the bell" test "$(tm display -p -t sv '#{window_bell_flag}')" = 1
check "no alternate screen" test "$(tm display -p -t sv '#{alternate_on}')" = 0
check "cursor where the program left it" test "$(tm display -p -t sv '#{cursor_x},#{cursor_y},#{cursor_flag}')" = "25,13,1"

tm send-keys -t sv x
check "demo ends after a key" wait_file "$work/rc"
check "exit status 0" test "$(cat "$work/rc" 2>/dev/null)" = 0
check "terminal modes restored" cmp -s "$work/stty.before" "$work/stty.after"
wait_for "PROMPT-BACK" >/dev/null
after=$(tm capture-pane -p -t sv)
after_coded=$(tm capture-pane -p -e -t sv)
check "last frame stays standing" grep -qF -- "Key taken." <<<"$after"
check "box still there" grep -qF -- "$box_top" <<<"$after"
prompt_row=$(grep -nF "PROMPT-BACK" <<<"$after" | cut -d: -f1)
key_row=$(grep -nF "Key taken." <<<"$after" | cut -d: -f1)
check "prompt below the screen area" test "${prompt_row:-0}" -gt $((${key_row:-99} + 2))
check "attributes reset for the prompt" grep -qxE -- $'(\e\\[(0|39|49)m)*PROMPT-BACK' <<<"$after_coded"
check "cursor shown again (the demo hid it)" test "$(tm display -p -t sv '#{cursor_flag}')" = 1
check "screen dump written" test "$(head -1 "$work/dump" 2>/dev/null)" = "rows 25 cols 80 cursor 25 14"
check "dump holds the last frame" grep -qF -- "Key taken." <<<"$(sed -n 15p "$work/dump" 2>/dev/null)"
tm kill-session -t sv

# ---- 50 rows on a 25-row terminal: what fits, and a line saying so ----
rm -f "$work/rc" "$work/dump"
tm new-session -d -s sv -x 80 -y 25 "bash $work/pane.sh 50"
check "tall screen draws" wait_for "Press a key"
tall=$(tm capture-pane -p -t sv)
check "tall screen says what is missing" grep -qF -- "50-line screen" <<<"$(line 25 "$tall")"
check "tall screen rows that fit" grep -qF -- "$box_top" <<<"$(line 4 "$tall")"
tm send-keys -t sv x
check "tall demo ends" wait_file "$work/rc"
check "tall dump has 50 rows" test "$(head -1 "$work/dump" 2>/dev/null | cut -d' ' -f1-4)" = "rows 50 cols 80"

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed; pane now:"
  tm capture-pane -p -t sv 2>/dev/null
  exit 1
fi
echo "screen view: all checks passed"
