#!/usr/bin/env bash
# A drop file that another process (another node) holds exclusively when
# the door starts: the door runs locally and leaves the file alone.
. "$(dirname "$0")/lib/door_env.sh"
holder="$QUILLON_BIN/tests/share_holder"

# A remote caller on COM1: read, this would make the door open the port.
"$tool" create PCEDOOR.DA0 LocalLogon=0 ComPort=1 MinutesAllowed=60 AnsiGraphics=1 >/dev/null
"$tool" create EXPRESS.CF0 >/dev/null
cp PCEDOOR.DA0 before.bin

mkfifo hold.in
exec 3<>hold.in
"$holder" "C:$dir/PCEDOOR.DA0" 12 <hold.in >hold.out &
hpid=$!
trap 'exec 3>&-; kill $hpid 2>/dev/null; wait $hpid 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 50); do [ -s hold.out ] && break; sleep 0.1; done
grep -qx ready hold.out || fail "holder did not get the file: $(cat hold.out)"

printf '\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r' | QUILLON_SCREEN_DUMP=screen.txt timeout 20 "$door" >/dev/null 2>&1
level=$?
[ "$level" = 0 ] || { cat screen.txt >&2; fail "level $level (the door did not run locally)"; }
[ -s QUILLON.NFO ] || fail "no report"
cmp -s before.bin PCEDOOR.DA0 || fail "the held drop file was changed"
echo "locked drop file: all checks passed"
