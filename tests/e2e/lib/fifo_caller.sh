# Sourced by the tmux tests that put a telnet caller on a door's TCP port,
# after tmux_env.sh (for `work`): the caller is lib/fifo_caller.py, fed
# through a FIFO.
# A TCP port on 127.0.0.1 that nothing holds, for the door to listen on.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# A telnet caller on PORT: what he receives collects in $work/received, what
# is written to descriptor 7 he types; caller_pid is his process, and
# hang_up_caller hangs him up. A new caller starts with files of his own.
start_caller() {
  rm -f "$work/to_caller" "$work/received"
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
hang_up_caller() {
  kill "$caller_pid" 2>/dev/null
  wait "$caller_pid" 2>/dev/null
  caller_pid=
  exec 7>&-
}
