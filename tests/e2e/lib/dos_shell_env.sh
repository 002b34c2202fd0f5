# Sourced by the DOS shell tests, after tmux_env.sh: a line typed into the
# shell, the check that no swap file was left, a door started in its own
# directory with extra settings (its process id in DIR/pid, its level in
# DIR/rc; `door_fds` may give it more descriptors, as redirections), and
# the telnet caller of lib/fifo_caller.sh.
. "$(dirname "${BASH_SOURCE[0]}")/fifo_caller.sh"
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
