#!/usr/bin/env bash
# A runtime error on the real binary: the answer file on a full disk is
# reported on the local screen, the door still ends with level 0 and the
# drop files go back to the board.
. "$(dirname "$0")/lib/door_env.sh"

"$tool" create PCEDOOR.DA0 LocalLogon=1 MinutesAllowed=60 >/dev/null
"$tool" create EXPRESS.CF0 BoardName=ZORVANIA >/dev/null
touch -d '2000-01-01 00:00' PCEDOOR.DA0 EXPRESS.CF0
ln -s /dev/full QUILLON.NFO
printf '\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r' | QUILLON_SCREEN_DUMP=screen.txt timeout 20 "$door" >/dev/null 2>&1
level=$?
[ "$level" = 0 ] || { cat screen.txt >&2; fail "level $level"; }
grep -q "^  I/O ERROR: Disk write error at [0-9A-F]\{4\}:[0-9A-F]\{4\}" screen.txt || { cat screen.txt >&2; fail "no error line"; }
grep -qF "  * MARLOX has trapped a runtime error." screen.txt || fail "no report heading"
[ "$(stat -c %Y PCEDOOR.DA0)" != "$(date -d '2000-01-01 00:00' +%s)" ] || fail "PCEDOOR.DA0 not written back"
[ "$(stat -c %Y EXPRESS.CF0)" != "$(date -d '2000-01-01 00:00' +%s)" ] || fail "EXPRESS.CF0 not written back"
echo "error trap: all checks passed"
