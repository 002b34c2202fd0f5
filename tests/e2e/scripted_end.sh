#!/bin/bash
# Scripted local runs end when their keys do: the end of piped input ends
# the door at once with level 0 and one line on stderr, whether no key came
# at all or the answers stopped half way; Ctrl-C (SIGINT) of a run whose
# input stays open ends it through the exit chain with level 0 too.
set -u
bin="${QUILLON_BIN:?}/quillon"
work=$(mktemp -d)
door_pid=
cleanup() {
  [ -n "$door_pid" ] && kill "$door_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
fails=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fails=$((fails + 1)); fi
}
export TERM=dumb
unset QUILLON_COM1 QUILLON_COM2

# Keys from INPUT (a file); the level, stderr's line count and the seconds taken.
run_piped() {
  local start end
  start=$(date +%s)
  timeout 60 "$bin" < "$1" > stdout.txt 2> stderr.txt
  echo "$?" > rc
  end=$(date +%s)
  echo $((end - start)) > took
}
ends_at_once() {  # within 30 s, where the inactivity timeout would take 180
  [ "$(cat took)" -lt 30 ]
}
one_line_on_stderr() {
  [ "$(wc -l < stderr.txt)" -eq 1 ] && grep -q "input has ended" stderr.txt
}

run_piped /dev/null
check "no keys at all: level 0" [ "$(cat rc)" = 0 ]
check "no keys at all: ends at once" ends_at_once
check "no keys at all: one line on stderr" one_line_on_stderr

printf 'kelda\rk. elda\rmain' > half.txt
run_piped half.txt
check "answers that stop half way: level 0" [ "$(cat rc)" = 0 ]
check "answers that stop half way: ends at once" ends_at_once
check "answers that stop half way: one line on stderr" one_line_on_stderr

# Every answer given: the form ends by itself, and nothing is said about
# the input.
printf 'a\r%.0s' $(seq 17) > whole.txt
run_piped whole.txt
check "a whole form: level 0" [ "$(cat rc)" = 0 ]
check "a whole form: nothing on stderr" [ ! -s stderr.txt ]
check "a whole form: the report written" [ "$(wc -l < QUILLON.NFO)" -eq 61 ]

# Ctrl-C: the input stays open (a fifo held by this script), the door waits
# for the second answer when the signal comes.
rm -f QUILLON.NFO
mkfifo keys
"$bin" < keys > stdout.txt 2> stderr.txt &
door_pid=$!
exec 7> keys
printf 'kelda\r' >&7
for _ in $(seq 100); do [ -f QUILLON.NFO ] && break; sleep 0.1; done
sleep 0.5
kill -INT "$door_pid"
level=none
for _ in $(seq 150); do
  if ! kill -0 "$door_pid" 2>/dev/null; then
    wait "$door_pid"
    level=$?
    break
  fi
  sleep 0.1
done
door_pid=
exec 7>&-
check "Ctrl-C: level 0 through the exit chain (was $level)" [ "$level" = 0 ]
check "Ctrl-C: nothing said about the input" [ ! -s stderr.txt ]

[ "$fails" -eq 0 ] && echo PASS || exit 1
