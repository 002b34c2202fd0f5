# Sourced by the tests that drive a program in a tmux pane. Before sourcing,
# set `test_name` (for the private server's socket and the skip message),
# optionally `tmux_conf_extra` (more lines for the server's configuration)
# and `tools_needed` (more programs the test runs, besides tmux and python3).
# Gives `tm` (tmux on the private server), `work` (a scratch directory),
# `check DESCRIPTION COMMAND...` counting failures in `fails`, and a clean-up
# at exit that ends the server, a background `caller_pid` and the scratch.
set -u
# A test whose tools are missing did not run: it says so and exits 77,
# which ctest counts as skipped (never as passed).
for need in tmux python3 ${tools_needed:-}; do
  if ! command -v "$need" >/dev/null 2>&1; then
    echo "SKIPPED: $need is not installed (scripts/deps.sh installs it); the $test_name test did not run"
    exit 77
  fi
done
bin="${QUILLON_BIN:?}/quillon"
tool="$QUILLON_BIN/quillon-dropfile"
work=$(mktemp -d)
sock="quillon-${test_name// /-}-$$"
printf 'set -g status off\n%s' "${tmux_conf_extra:-}" >"$work/tmux.conf"
tm() { tmux -L "$sock" -f "$work/tmux.conf" "$@"; }
# The private server ends when its last session does, and a new-session
# that reaches it while it shuts down fails ("server exited unexpectedly").
# A placeholder session keeps it up from here to the clean-up, so the tests
# may kill and start their sessions as they like.
if ! tm new-session -d -s placeholder -x 20 -y 5 "exec sleep 86400"; then
  echo "FAIL: the private tmux server did not start"
  rm -rf "$work"
  exit 1
fi
cleanup() {
  tm kill-server >/dev/null 2>&1
  [ -n "${caller_pid:-}" ] && kill "$caller_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fails=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fails=$((fails + 1)); fi
}

# The door runs in a pane named "door".
pane() { tm capture-pane -p -t door; }
# Waits up to 10 s for the pane to show TEXT anywhere, or to stop showing it.
pane_shows() {
  for _ in $(seq 100); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
pane_drops() {
  for _ in $(seq 100); do
    pane | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  return 1
}
# Screen row N (1-based) of the door's pane, without its trailing blanks.
row() { pane | sed -n "${1}p" | sed 's/ *$//'; }
# Waits up to 10 s for row N to show TEXT; says what the row holds when it
# gives up.
row_shows() {
  local n=$1 text=$2
  for _ in $(seq 100); do
    row "$n" | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  echo "     row $n: $(row "$n")"
  return 1
}
# Whether the door in DIR has ended (written DIR/rc) within TENTHS tenths
# of a second (default 15 s).
door_ended() {
  for _ in $(seq "${2:-150}"); do
    [ -s "$1/rc" ] && return 0
    sleep 0.1
  done
  return 1
}
# The level the door ended with, once it has written it to DIR/rc.
exit_level() { if door_ended "$1"; then cat "$1/rc"; else echo none; fi; }
# A key as tmux sends it, then a pause for what the key sets off (a bar
# page, a hot key's screen) before the next look at the pane.
key() {
  tm send-keys -t door "$@"
  sleep 0.3
}
# A key that the door echoes (a character for a field, Enter): sent once
# the cursor has moved for the last one, for tests that check what each key
# drew (keys_tmux.sh types without waiting). Gives up waiting after 3 s (the
# last Enter of a form may end the door without moving the cursor).
cursor() { tm display -p -t door '#{cursor_x},#{cursor_y}'; }
type_key() {
  local before
  before=$(cursor)
  tm send-keys -t door "$@"
  for _ in $(seq 60); do
    [ "$(cursor)" != "$before" ] && return
    sleep 0.05
  done
}
# The answer to one field, key by key, and Enter.
type_answer() {
  local s="$1" i
  for ((i = 0; i < ${#s}; i++)); do type_key -l -- "${s:i:1}"; done
  type_key Enter
}

# A failed step that ends the test: what the pane shows and, when there is
# one, what the door said on $work/stderr.
fail() {
  echo "FAIL: $*"
  echo "--- pane:"
  pane 2>/dev/null
  if [ -s "$work/stderr" ]; then
    echo "--- door's stderr:"
    cat "$work/stderr"
  fi
  exit 1
}
wait_for() { pane_shows "$1" || fail "the pane never showed: $1"; }
# The port a door or board on 127.0.0.1:0 says it waits on in FILE (up to 10 s).
listen_port() {
  local port=
  for _ in $(seq 100); do
    port=$(sed -n 's/.*waiting for a caller on [^ ]*:\([0-9]*\).*/\1/p' "$1" 2>/dev/null)
    [ -n "$port" ] && break
    sleep 0.1
  done
  echo "$port"
}
