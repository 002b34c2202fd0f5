#!/usr/bin/env bash
# The switches on the real binary: help, errors and their levels, node
# numbers selecting the drop files, and the texts on the local screen.
. "$(dirname "$0")/lib/door_env.sh"

# Runs the door with the arguments, answers from stdin ending every field
# with Enter; sets $level and leaves the screen dump in screen.txt.
run() {
  rm -f screen.txt
  printf '\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r' | QUILLON_SCREEN_DUMP=screen.txt timeout 20 "$door" "$@" >/dev/null 2>&1
  level=$?
}
screen_has() { grep -qF -- "$1" screen.txt || { cat screen.txt >&2; fail "screen lacks: $1"; }; }

"$tool" create PCEDOOR.DA0 LocalLogon=1 MinutesAllowed=60 >/dev/null

run -? -L
[ "$level" = 0 ] || fail "-? gave level $level"
screen_has " Valid command line switches for all doors written with MARLOX Version 2.67"
screen_has " -?  This help screen switch"
[ ! -e QUILLON.NFO ] || fail "-? ran the form"

# The help screen and the error report byte for byte on standard output:
# CR LF after every line, the error number and its message on one line.
rule() { local i; for ((i = 0; i < $1; i++)); do printf '\304'; done; }
{
  printf '\r\n Valid command line switches for all doors written with MARLOX Version 2.67\r\n\r\n'
  printf ' -A  Force no ANSI color switch\r\n -C  Force no carrier checking switch\r\n'
  printf ' -D  Force no direct screen writes switch\r\n -L  Force local mode switch\r\n'
  printf ' -I  Force internal ansi emulation switch\r\n -N  Node number switch\r\n'
  printf ' -T  Time limit override switch\r\n -Q  Local quiet mode switch\r\n'
  printf ' -?  This help screen switch\r\n\r\n '
  rule 25; printf '[MARLOX (c) 2026 quillon dev]'; rule 24; printf '\r\n'
} > help.want
help_of() {
  rm -f QUILLON.NFO
  timeout 20 "$door" "$@" </dev/null >help.got 2>/dev/null || fail "$*: level $?"
  cmp help.want help.got || { od -c help.got | head -40 >&2; fail "$*: help screen bytes"; }
  [ ! -e QUILLON.NFO ] || fail "$* ran the form"
}
help_of '-?' -L
help_of --help
printf '\r\nMARLOX 2.67: Abnormal termination.\r\nERROR #2 Invalid or missing value in -N:x. "x" should be 0..9\r\n\r\nUse /? or -? for help with command line switches...\r\n\r\n' > error.want
timeout 20 "$door" -Q -N:5 </dev/null >error.got 2>/dev/null
cmp error.want error.got || { od -c error.got >&2; fail "error report bytes"; }

# With the caller on stdin/stdout there is no local screen: the same bytes
# go to standard error, and the caller gets none of them.
for run_case in "help -? -L" "error -Q -N:5"; do
  set -- $run_case
  name=$1
  shift
  QUILLON_COM1=stdio timeout 20 "$door" "$@" < <(sleep 5) >stdio.out 2>stdio.err
  cmp "$name.want" stdio.err || { od -c stdio.err | head -20 >&2; fail "stdio line: the $name on stderr"; }
  [ ! -s stdio.out ] || { od -c stdio.out | head >&2; fail "stdio line: the $name reached the caller"; }
done

for bad in 5 -N:5 x1 - "-N12"; do
  run "$bad"
  [ "$level" = 2 ] || fail "$bad gave level $level"
  screen_has "MARLOX 2.67: Abnormal termination."
  screen_has 'ERROR #2 Invalid or missing value in -N:x. "x" should be 0..9'
  screen_has "Use /? or -? for help with command line switches..."
done

# Accepted switches run the form to its end.
for ok in -X /q -Local -Quiet -Nx -T -A -I -C -D; do
  rm -f QUILLON.NFO
  run "$ok"
  [ "$level" = 0 ] || fail "$ok gave level $level"
  [ -s QUILLON.NFO ] || fail "$ok: no report"
done

# -N5 reads PCEDOOR.DA5 and EXPRESS.CF5 and writes both back at exit.
"$tool" create PCEDOOR.DA5 LocalLogon=1 MinutesAllowed=45 UserName=NODE5 >/dev/null
"$tool" create EXPRESS.CF5 BoardName=ZORVANIA >/dev/null
touch -d '2000-01-01 00:00' PCEDOOR.DA5 EXPRESS.CF5 PCEDOOR.DA0
run -N5
[ "$level" = 0 ] || fail "-N5 gave level $level"
[ "$(stat -c %Y PCEDOOR.DA5)" != "$(date -d '2000-01-01 00:00' +%s)" ] || fail "PCEDOOR.DA5 not written back"
[ "$(stat -c %Y EXPRESS.CF5)" != "$(date -d '2000-01-01 00:00' +%s)" ] || fail "EXPRESS.CF5 not written back"
[ "$(stat -c %Y PCEDOOR.DA0)" = "$(date -d '2000-01-01 00:00' +%s)" ] || fail "PCEDOOR.DA0 touched by -N5"
"$tool" show PCEDOOR.DA5 | grep -qx "UserName=NODE5" || fail "PCEDOOR.DA5 changed"

# PCEXPRESS with and without a trailing backslash, and a Linux path.
mkdir board
"$tool" create board/PCEDOOR.DA0 LocalLogon=1 MinutesAllowed=30 >/dev/null
for pce in "$dir/board" "$dir/board\\"; do
  touch -d '2000-01-01 00:00' board/PCEDOOR.DA0
  PCEXPRESS="$pce" run
  [ "$level" = 0 ] || fail "PCEXPRESS=$pce gave level $level"
  [ "$(stat -c %Y board/PCEDOOR.DA0)" != "$(date -d '2000-01-01 00:00' +%s)" ] || fail "PCEXPRESS=$pce: drop file not read and written back"
done
echo "door switches: all checks passed"
