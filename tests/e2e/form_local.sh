#!/bin/bash
# The real door in an empty directory, local mode, answers piped in as the
# sysop would type them: the answer file's bytes, a second run replacing the
# first, and error level 0.
set -u
bin="${QUILLON_BIN:?}/quillon"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail() {
  echo "FAIL: $*"
  exit 1
}

# Runs the door with the answers (each ended by CR) on its stdin.
run() {
  printf '%s' "$1" | timeout 60 "$bin" > stdout.txt 2> stderr.txt
  local rc=$?
  [ $rc -eq 0 ] || fail "exit level $rc (stderr: $(head -c 300 stderr.txt))"
  [ -f QUILLON.NFO ] || fail "no QUILLON.NFO"
}

# Line n of the report (the file's line n + 2: two one-blank lines come first),
# with its CR LF checked and taken off.
line() {
  local raw
  raw=$(sed -n "$(($1 + 2))p" QUILLON.NFO | od -v -An -tx1 | tr -d ' \n')
  case "$raw" in *0d0a) ;; *) fail "report line $1 does not end in CR LF" ;; esac
  sed -n "$(($1 + 2))p" QUILLON.NFO | tr -d '\r'
}
expect_line() {
  local got
  got=$(line "$1")
  [ "$got" == "$2" ] || fail "report line $1: got '$got', want '$2'"
}

structure() {
  [ "$(wc -l < QUILLON.NFO)" -eq 61 ] || fail "$(wc -l < QUILLON.NFO) lines, want 61"
  [ "$(grep -c $'\r$' QUILLON.NFO)" -eq 61 ] || fail "every line ends in CR LF"
  [ "$(tail -c 2 QUILLON.NFO | od -v -An -tx1 | tr -d ' \n')" == "0d0a" ] || fail "file ends in CR LF"
  [ "$(head -c 6 QUILLON.NFO | od -v -An -tx1 | tr -d ' \n')" == "200d0a200d0a" ] || fail "two one-blank lines first"
  expect_line 1 "                                   ZORVANiA pRESENTS!"
  expect_line 21 "[HERE iS ANOTHER FOOL APPLYiNG FOR YOUR GROUP]"
  expect_line 57 ".----------------------------------------------------------------------------."
  expect_line 58 "|                     Coder: kelda  Graphics/layout: kelda                   |"
  [ "$(sed -n 61p QUILLON.NFO | od -v -An -tx1 | tr -d ' \n')" == "60$(printf '2d%.0s' $(seq 76))ef0d0a" ] \
    || fail "the last line: a backquote, 76 dashes, character 239"
}

# First caller: lower case, digits, punctuation and a zip code too long.
answers='kelda\rk. elda\rmain st. 1\r123456\r555-1234\rmember\rfun\rzorvania\r12\r19\rthe dome\r'
answers+='krt?\rb1x\rmoss\rvnq\rtzl\rzva\r'
run "$(printf "$answers")"
structure
expect_line 23 "hANDLE   : KELDA"
expect_line 24 "rEAL nAME: K. ELDA"
expect_line 25 "aDDRESS  : MAIN ST. 1"
expect_line 26 "ziP cODE : 1236"
expect_line 27 "hOMEPHONE: 555-1234"
expect_line 30 "# MEMBER"
expect_line 33 "# FUN"
expect_line 36 "# ZORVANIA"
expect_line 38 "yEARS mODEMiNG: 12"
expect_line 39 "yOUR aGE      : 19"
expect_line 42 "#: THE DOME"
expect_line 47 "KRT  : KRT?"
expect_line 52 "ZVA  : ZVA"

# Second caller presses Enter on every field: only his report is left, and
# every answer line holds just its label.
run "$(printf '\r%.0s' $(seq 17))"
structure
grep -q "KELDA" QUILLON.NFO && fail "the first report is still there"
expect_line 23 "hANDLE   : "
expect_line 27 "hOMEPHONE: "
expect_line 30 "# "
expect_line 39 "yOUR aGE      : "
expect_line 42 "#: "
expect_line 52 "ZVA  : "
echo "PASS"
