#!/usr/bin/env bash
# quillon-dropfile: text -> file -> text is the identity, every byte the
# text does not name is kept, and bad values are refused with nothing written.
set -euo pipefail
tool="$QUILLON_BIN/quillon-dropfile"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
fail() { echo "FAIL: $*" >&2; exit 1; }

# A full text form of a caller, every field named, strings with escapes.
"$tool" create PCEDOOR.DA0 UserName=KELDA >/dev/null
"$tool" show PCEDOOR.DA0 \
  | sed -e 's/^Location=.*/Location=Stockholm \\x84 Sweden/' \
        -e 's/^SecLevel=.*/SecLevel=65535/' -e 's/^MinutesAllowed=.*/MinutesAllowed=-32768/' \
        -e 's/^BaudRate=.*/BaudRate=115200/' -e 's/^Comment=.*/Comment=back\\x5Cslash/' > want.txt
"$tool" create PCEDOOR.DA1 --from want.txt
"$tool" show PCEDOOR.DA1 > got.txt
cmp want.txt got.txt || fail "text -> file -> text changed the text"
[ "$(stat -c %s PCEDOOR.DA1)" = 1704 ] || fail "UserRecord is not 1704 bytes"

# Bytes no field names survive an edit.
head -c 15211 /dev/urandom > EXPRESS.CF0
cp EXPRESS.CF0 before.bin
"$tool" edit EXPRESS.CF0 PortBase=1016 PortIrq=4
cmp -l before.bin EXPRESS.CF0 | awk '{print $1}' > changed.txt || true
# 1-based byte numbers: PortIrq at offset 5053, PortBase at 5054-5055.
grep -qvE '^(5054|5055|5056)$' changed.txt && fail "edit changed bytes it was not asked to"
[ "$("$tool" show EXPRESS.CF0 | grep '^PortBase=')" = "PortBase=1016" ] || fail "PortBase not set"

# Refusals: out of range, too long, unknown field, malformed line; the file stays.
cp PCEDOOR.DA1 keep.bin
for bad in SecLevel=65536 MinutesAllowed=40000 ComPort=-1 BaudRate=abc \
           UserName=1234567890123456789012345678901 NoSuchField=1 JustText; do
  if "$tool" edit PCEDOOR.DA1 Calls=7 "$bad" 2>err.txt; then fail "accepted $bad"; fi
  grep -q "nothing written" err.txt || fail "no clear refusal for $bad"
  cmp -s keep.bin PCEDOOR.DA1 || fail "$bad changed the file"
done
grep -q "UserName" <("$tool" edit PCEDOOR.DA1 UserName=1234567890123456789012345678901 2>&1) \
  || fail "refusal does not name the field"

# A new configuration has the colours the door gives a board without one;
# a colour named on the command line replaces its default.
"$tool" create EXPRESS.CF2 'SysopChatColor=\x1B[0;31m' >/dev/null
"$tool" show EXPRESS.CF2 | grep -E '^(Pipe|SysopChat|UserChat)Color' > colours.txt
cat > want-colours.txt <<'COLOURS'
PipeColor1=\x1B[0;37m
PipeColor2=\x1B[0;1;34m
PipeColor3=\x1B[0;1;37m
PipeColor4=\x1B[0;34m
SysopChatColor=\x1B[0;31m
UserChatColor=\x1B[0;1;36m
COLOURS
diff want-colours.txt colours.txt || fail "create EXPRESS.CF2: the colours are not the defaults"

# Several conference records in one file.
"$tool" create CONFER.CFG --record 2 ConferenceName=AMIGA
"$tool" edit CONFER.CFG --record 0 ConferenceName=MAIN
[ "$(stat -c %s CONFER.CFG)" = $((718 * 3)) ] || fail "CONFER.CFG size"
[ "$("$tool" show CONFER.CFG --record 2)" = "ConferenceName=AMIGA" ] || fail "record 2"
[ "$("$tool" show CONFER.CFG)" = "ConferenceName=MAIN" ] || fail "record 0"
# Files the door would not read: each refusal or warning names the file and why.
mkfifo PCEDOOR.DA5
head -c 1703 /dev/zero > PCEDOOR.DA6
while IFS='|' read -r file want; do
  timeout 10 "$tool" show "$file" >/dev/null 2>err.txt || true
  grep -qF "$file $want" err.txt || fail "show $file: want '$file $want', got '$(cat err.txt)'"
done <<'CASES'
PCEDOOR.DA4|is missing
PCEDOOR.DA5|is not a regular file
CASES
if "$tool" show PCEDOOR.DA6 >/dev/null 2>err.txt; then fail "show of a short record succeeded"; fi
grep -qF "PCEDOOR.DA6 has no record 0 (1703 bytes" err.txt || fail "short record: $(cat err.txt)"
# A longer file starts with the record the door reads: shown without a word.
head -c 1705 /dev/zero > PCEDOOR.DA7
"$tool" show PCEDOOR.DA7 >/dev/null 2>err.txt || fail "show of a longer file failed: $(cat err.txt)"
[ -s err.txt ] && fail "longer file: $(cat err.txt)"
echo "quillon-dropfile: all checks passed"
