#!/bin/bash
# The sysop console on a real terminal: the door runs in a tmux pane and
# the sysop presses his keys there. Local mode: F1..F9 draw their pages on
# rows 1-2, F10 takes the bar away, the Shift-arrows and Shift-PgUp/PgDn
# change the boxes of page 2 (and ring the bell), Alt-S clears the screen,
# Shift-End gives 50 lines (or says which rows a short terminal cannot
# show), Alt-Q ends with level 1 and Alt-H with level 0. Remote: a telnet
# caller on a TCP port sees none of the bar, chats with the sysop, and is
# hung up by Alt-H.
test_name="sysop console"
. "$(dirname "$0")/lib/tmux_env.sh"
. "$(dirname "$0")/lib/fifo_caller.sh"
# Starts the door in DIR on a WIDTHxHEIGHT pane, with more environment.
start_door() {
  local dir=$1 size=$2
  shift 2
  mkdir -p "$dir"
  cat >"$dir/pane.sh" <<INNER
cd "$dir"
$* QUILLON_CLOCK=2024-03-01T12:00:05 "$bin" 2>"$dir/stderr"
echo \$? >"$dir/rc"
sleep 60
INNER
  tm kill-session -t door >/dev/null 2>&1
  tm new-session -d -s door -x "${size%x*}" -y "${size#*x}" "bash $dir/pane.sh"
}

# ---- local mode: the pages ----
start_door "$work/local" 80x25
check "page 9 at start" row_shows 2 "──[ Using MARLOX Version 2.67"
check "no bell before a beep" test "$(tm display -p -t door '#{window_bell_flag}')" = 0
pages=(
  "1| User [|Comment [" "2| LvL [  0] UL(#/Mb) [    0/    0]| Min [  0] DL(#/Mb) ["
  "3| UL Week [          0]      UL Month [| DL Week [" "4| Baud rate  [    0] Top UL CPS [| Lock rate [     0]"
  "5| Alt: [C]hat    Send [G]arbage|      [T]ype File    [Z]end File" "6| Shift: [↑] Inc Time 1 Min|        [↓] Dec Time 1 Min"
  "7| Shift: [Insert] Toggle Vip|        [Delete] Toggle Kill User" "8| [F1]..[F4] Information| [F7] Help: Ins/Home/Del/End Keys"
  "9| qUiLLON v1.o2 fOR pC-eXPRESS|──[ Using MARLOX Version 2.67"
)
for p in "${pages[@]}"; do
  IFS='|' read -r n one two <<<"$p"
  key "F$n"
  check "F$n: row 1" row_shows 1 "$one"
  check "F$n: row 2" row_shows 2 "$two"
done
coded=$(tm capture-pane -p -e -t door | sed -n 2p)
check "bar in black and red on light grey" grep -qE $'\e\\[(30|31|47)m.*\e\\[31m' <<<"$coded"

# ---- the boxes of page 2 ----
key F2
# Without drop files there is no limit: the box shows the minutes set.
for step in "S-Up| Min [  1]" "S-Right| Min [  6]" "S-Down| Min [  5]" "S-Left| Min [  0]" \
  "S-PPage| LvL [  5]" "S-PPage| LvL [ 10]" "S-NPage| LvL [  5]"; do
  IFS='|' read -r k want <<<"$step"
  key "$k"
  check "$k: $want" pane_shows "$want"
done
check "the beep rang the terminal's bell" test "$(tm display -p -t door '#{window_bell_flag}')" = 1
# Without Shift the arrows belong to the form: the time box stays.
key Up
check "Up alone is not a sysop key" row_shows 2 " Min [  0]"

# ---- F10, Alt-S ----
check "the form is on the screen" pane_shows "hANDLE: ["
key F10
check "F10: row 1 blank" test -z "$(row 1 | tr -d ' ')"
check "F10: row 2 blank" test -z "$(row 2 | tr -d ' ')"
check "F10: the form stays" pane_shows "hANDLE: ["
key M-s
check "Alt-S clears the screen" pane_drops "hANDLE: ["

# ---- Shift-End on a 25-row terminal ----
key F5
key S-End
check "Shift-End: the bar again" row_shows 1 " Alt: [C]hat"
check "a short terminal says what it cannot show" pane_shows "50-line screen: rows 25-50 not shown"
key S-End
check "Shift-End again: 25 lines" pane_drops "50-line screen"

# ---- Alt-Q ----
key M-q
check "Alt-Q: the caller is told" pane_shows "The Sysop is throwing you out of the door!"
check "Alt-Q ends with level 1" test "$(exit_level "$work/local")" = 1
check "Alt-Q: Poff!" pane_shows "5 4 3 2 1 Poff!"

# ---- 50 lines on a tall terminal, a file typed to the caller, Alt-H ----
mkdir -p "$work/tall"
for i in $(seq -w 1 60); do printf 'line %s\r\n' "$i"; done >"$work/tall/LINES.TXT"
start_door "$work/tall" 80x52
check "tall: page 9" row_shows 2 "Using MARLOX"
key F7
key S-End
check "tall: the bar on row 1" row_shows 1 " Shift: [Insert]"
key M-t
check "Alt-T: the path prompt" row_shows 1 "[ Enter path + filename to display or Esc to quit ]"
for c in L I N E S . T X T; do type_key -l "$c"; done
check "Alt-T: the name in the field" row_shows 2 " [LINES.TXT····"
key Enter
check "Alt-T: the page back" row_shows 1 " Shift: [Insert]"
# 60 lines through a window of rows 3..50: the last one on row 49, the
# cursor on row 50 below it.
check "tall: the file runs to row 49" row_shows 49 "line 60"
check "tall: and up to row 3" row_shows 3 "line 14"
check "tall: no note" pane_drops "not shown"
key M-h
check "Alt-H ends with level 0" test "$(exit_level "$work/tall")" = 0

# ---- remote: a telnet caller on a TCP port ----
port=$(free_port)
rdir="$work/remote"
mkdir -p "$rdir/TEXT"
printf 'Chat with the sysop begins\r\n' >"$rdir/TEXT/CHATSTART"
printf 'Chat is over\r\n' >"$rdir/TEXT/CHATEND"
(cd "$rdir" && "$tool" create PCEDOOR.DA0 LocalLogon=0 ComPort=1 MinutesAllowed=60 AnsiGraphics=1 \
  UserName="REMOTE CALLER" SecLevel=20 >/dev/null &&
  "$tool" create EXPRESS.CF0 BoardName="Test Board" 'TextPath=TEXT\\' >/dev/null) || echo "FAIL drop files"
start_door "$rdir" 80x25 "QUILLON_COM1=tcp-listen:127.0.0.1:$port"
start_caller "$port"
check "remote: page 9 locally" row_shows 2 "Using MARLOX"
check "remote: the caller gets the form" caller_got "hANDLE: "
key F1
check "remote: F1 shows the caller's name" row_shows 1 "User [REMOTE CALLER"
key M-c
check "remote: the chat screen reaches the caller" caller_got "Chat with the sysop begins"
printf 'hi' >&7
check "remote: the caller's keys on the local screen" pane_shows "hi"
key -l y
key -l o
# Each in the sysop's chat colour (the configuration's default).
check "remote: the sysop's keys reach the caller" caller_got $'\e[0;1;33my\e[0;1;33mo'
printf '\033' >&7
# The chat drops local keys typed before it has read the caller's Esc.
check "remote: Esc ends the chat" caller_got "Chat is over"
key F2
check "remote: F2 after the chat" row_shows 1 " LvL [ 20]"
check "remote: none of the bar reached the caller" bash -c "! tr -d '\0' <'$work/received' | grep -qE 'LvL|User \\[|MARLOX'"
key M-h
check "remote: Alt-H hangs the caller up" caller_got "<HANGUP>"
check "remote: Alt-H ends with level 0" test "$(exit_level "$rdir")" = 0
exec 7>&-

if [ "$fails" -ne 0 ]; then
  echo "--- last pane:"
  tm capture-pane -p -t door
  echo "$fails check(s) failed"
  exit 1
fi
echo "PASS"
