#!/usr/bin/env bash
# Board files that are not the board's record (short, a FIFO, a device, a
# directory) or not the door's to write (read-only): the door names the
# file and why on stderr and its screen, runs the form locally, and leaves
# the file exactly as it was.
. "$(dirname "$0")/lib/door_env.sh"
keys=$(printf '\r%.0s' $(seq 17))
while IFS='|' read -r file shape want; do
  rm -rf ./*
  # A remote caller on COM1: were the files taken, the door would open the port.
  "$tool" create PCEDOOR.DA0 LocalLogon=0 ComPort=1 MinutesAllowed=60 >/dev/null
  "$tool" create EXPRESS.CF0 >/dev/null
  cp "$file" good.bin
  rm -f "$file"
  case "$shape" in
    fifo) mkfifo "$file" ;;
    device) ln -s /dev/zero "$file" ;;
    directory) mkdir "$file" ;;
    read-only) cp good.bin "$file" && chmod 444 "$file" ;;
    *) head -c "$shape" /dev/urandom > "$file" ;;
  esac
  [ -f "$file" ] && ! [ -L "$file" ] && cp "$file" before.bin
  printf '%s' "$keys" | timeout 20 "$door" >out.txt 2>err.txt
  level=$?
  [ "$level" = 0 ] || fail "$file $shape: level $level ($(cat err.txt))"
  grep -qF "$file $want not read, never written" err.txt || fail "$file $shape: stderr says '$(cat err.txt)'"
  # The console's copy on stdout is what the local screen was given.
  grep -qF "$file $want" out.txt || fail "$file $shape: not on the local screen"
  [ -s QUILLON.NFO ] || fail "$file $shape: no report (the form did not run locally)"
  case "$shape" in
    fifo) [ -p "$file" ] || fail "$file: the FIFO was replaced" ;;
    device) [ -L "$file" ] || fail "$file: the link was replaced" ;;
    directory) [ -d "$file" ] && rmdir "$file" || fail "$file: the directory was replaced or filled" ;;
    *) cmp -s before.bin "$file" || fail "$file $shape: the file was changed" ;;
  esac
done <<'CASES'
PCEDOOR.DA0|0|holds 0 bytes, its record 1704:
PCEDOOR.DA0|10|holds 10 bytes, its record 1704:
PCEDOOR.DA0|1703|holds 1703 bytes, its record 1704:
PCEDOOR.DA0|fifo|is not a regular file:
PCEDOOR.DA0|device|is not a regular file:
PCEDOOR.DA0|directory|is a directory:
PCEDOOR.DA0|read-only|could not be opened: access denied (read-only, locked by another program, or not the door's);
EXPRESS.CF0|0|holds 0 bytes, its record 15211:
EXPRESS.CF0|10|holds 10 bytes, its record 15211:
EXPRESS.CF0|15210|holds 15210 bytes, its record 15211:
EXPRESS.CF0|fifo|is not a regular file:
EXPRESS.CF0|directory|is a directory:
EXPRESS.CF0|read-only|could not be opened: access denied (read-only, locked by another program, or not the door's);
CASES
echo "bad drop files: all checks passed"
