# Sourced by the DOS shell tests, after tmux_env.sh: a line typed into the
# shell, the check that no swap file was left, a door started in its own
# directory with extra settings (its process id in DIR/pid, its level in
# DIR/rc; `door_fds` may give it more descriptors, as redirections), and a
# telnet caller fed through a FIFO.
# A line typed into the shell.
shell_line() {
  tm send-keys -t door -l "$1"
  tm send-keys -t door Enter
}
# Only the door's own files in DIR: no swap file left behind.
only_door_files() {
  local extra
  extra=$(cd "$1" && ls -A | grep -vE '^(pane.sh|rc|stderr|PCEDOOR.DA0|EXPRESS.CF0|QUILLON.NFO|pid)$')
  [ -z "$extra" ] || { echo "     left behind: $extra"; return 1; }
}
start_door() {
  local dir=$1
  shift
  mkdir -p "$dir"
  cat >"$dir/pane.sh" <<INNER
cd "$dir"
unset TMP TEMP COMSPEC QUILLON_COMSPEC
export $*
( echo \$BASHPID >"$dir/pid"; exec "$bin" 2>"$dir/stderr" ${door_fds:-} )
echo \$? >"$dir/rc"
sleep 60
INNER
  tm kill-session -t door >/dev/null 2>&1
  tm new-session -d -s door -x 80 -y 25 "bash $dir/pane.sh"
}
# A telnet caller on PORT: what he receives collects in $work/received, and
# what is written to descriptor 7 he types (caller_pid is his process).
start_caller() {
  mkfifo "$work/to_caller"
  python3 "$(dirname "${BASH_SOURCE[0]}")/fifo_caller.py" "$1" "$work/received" "$work/to_caller" &
  caller_pid=$!
  exec 7>"$work/to_caller"
}
# Whether the caller has been sent TEXT, waiting up to 10 s for it.
caller_got() {
  for _ in $(seq 100); do
    tr -d '\0' <"$work/received" 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
