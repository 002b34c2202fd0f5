# Sourced by the tmux tests of quillon-board, after tmux_env.sh: the board
# on the example board's screens, and its caller on telnet in a tmux window
# named "caller".
# start_board OPTIONS...: quillon-board with OPTIONS and two nodes on
# $work/bbs, listening on 127.0.0.1 at a port the system picks; sets `bbs`,
# `port` and `caller_pid` (so the clean-up ends the board with every door
# it runs). Its stderr is $work/board.err.
start_board() {
  bbs="$work/bbs"
  mkdir -p "$bbs"
  cp "$QUILLON_SRC/examples/board/DEMO.ANS" "$QUILLON_SRC/examples/board/DEMO.ASC" "$bbs/"
  "$QUILLON_BIN/quillon-board" "$@" --listen 127.0.0.1:0 --nodes 2 "$bbs" 2>"$work/board.err" &
  caller_pid=$!
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/.*waiting for callers on [^ ]*:\([0-9]*\)$/\1/p' "$work/board.err")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "FAIL the board never listened: $(cat "$work/board.err")"; exit 1; }
}
caller() { tm capture-pane -p -t caller; }
# Waits up to TENTHS tenths of a second (default 10 s) for the caller's
# window to show TEXT.
caller_shows() {
  for _ in $(seq "${2:-100}"); do
    caller | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
