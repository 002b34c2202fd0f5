#!/usr/bin/env bash
# What a sysop gets from the build: `cmake --install` into an empty prefix
# puts every program in bin/ with a manual page that man renders, the
# example board's own files (never a report left beside them) under
# share/quillon/board and a systemd unit naming them; a machine without GoogleTest
# configures the programs with the tests off and says so once.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v man >/dev/null || { echo "SKIP: man is missing (scripts/deps.sh installs man-db)"; exit 77; }

prefix="$dir/prefix"
# A report and a drop file left in the example board by a sysop who tried
# it there: the install must not pick them up (nor change them).
planted=()
for f in QUILLON.NFO PCEDOOR.DA0; do
  p="$QUILLON_SRC/examples/board/$f"
  [ -e "$p" ] && continue
  printf 'someone private\r\n' >"$p" && planted+=("$p")
done
trap 'rm -rf "$dir"; rm -f "${planted[@]}"' EXIT
cmake --install "$QUILLON_BIN" --prefix "$prefix" >"$dir/install.txt" || fail "cmake --install failed"
rm -f "${planted[@]}"
# Every installed file is a program, a manual page, the README or one of
# the example board's own files.
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$dir/installed.txt"
others=$(grep -vE '^(bin/[a-z-]+|share/man/man1/[a-z-]+\.1|share/doc/quillon/README\.md|share/quillon/board/(DEMO\.ANS|DEMO\.ASC|README\.txt)|share/quillon/quillon-board\.html|lib/systemd/system/quillon-board\.service)$' \
  "$dir/installed.txt" || true)
[ -z "$others" ] || fail "installed beside the board's own files: $others"
# The board's unit starts the installed board with the installed screens.
grep -qxF "ExecStart=$prefix/bin/quillon-board --listen 0.0.0.0:2323 --nodes 4 --door-dir $prefix/share/quillon/board /var/lib/quillon" \
  "$prefix/lib/systemd/system/quillon-board.service" || fail "the unit does not start $prefix/bin/quillon-board"
programs=(quillon quillon-dropfile)
for tool in quillon-board quillon-spy quillon-apps; do
  [ -x "$QUILLON_BIN/$tool" ] && programs+=("$tool")
done
for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || fail "$p is not in bin/"
  page="$prefix/share/man/man1/$p.1"
  [ -f "$page" ] || fail "no manual page for $p"
  MANWIDTH=80 man -l "$page" >"$dir/page.txt" 2>"$dir/warn.txt" || fail "man -l $p.1 failed"
  grep -q "^NAME" "$dir/page.txt" || fail "$p.1 renders without a NAME section"
  grep -qE "^ +$p - " "$dir/page.txt" || fail "$p.1 does not name $p"
  [ ! -s "$dir/warn.txt" ] || fail "man -l $p.1 warns: $(head -3 "$dir/warn.txt")"
done
for f in DEMO.ANS DEMO.ASC; do
  cmp -s "$QUILLON_SRC/examples/board/$f" "$prefix/share/quillon/board/$f" || fail "the example board's $f"
done
# The installed door runs: its help screen and level 0.
(cd "$dir" && "$prefix/bin/quillon" -? </dev/null >"$dir/help.txt" 2>&1) || fail "installed quillon -? failed"
grep -q "Node number switch" "$dir/help.txt" || fail "installed quillon shows no help"
# The installed board finds its browser page in share/quillon/.
if [ -f "$QUILLON_BIN/quillon-board.html" ]; then
  cmp -s "$QUILLON_BIN/quillon-board.html" "$prefix/share/quillon/quillon-board.html" || fail "the browser's page"
  mkdir -p "$dir/bbs"
  "$prefix/bin/quillon-board" --listen ws://127.0.0.1:0 "$dir/bbs" </dev/null >"$dir/board.txt" 2>&1 &
  board_pid=$!
  for _ in $(seq 100); do grep -q "waiting for callers" "$dir/board.txt" && break; sleep 0.05; done
  kill "$board_pid" 2>/dev/null
  wait "$board_pid" || true
  grep -q "waiting for callers on 127.0.0.1:[0-9]* (ws)" "$dir/board.txt" ||
    fail "the installed board does not serve its page: $(head -3 "$dir/board.txt")"
fi

# Without GoogleTest: configured, the tests off, one line saying so.
cmake -S "$QUILLON_SRC" -B "$dir/plain" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$dir/configure.txt" 2>&1 \
  || fail "configure without GoogleTest failed: $(tail -5 "$dir/configure.txt")"
[ "$(grep -c "tests are off" "$dir/configure.txt")" = 1 ] || fail "no single line saying the tests are off"
cmake --build "$dir/plain" --target help >"$dir/targets.txt"
for p in "${programs[@]}"; do
  grep -q "^\.\.\. $p\$" "$dir/targets.txt" || fail "no $p target without GoogleTest"
done
! grep -q "test_door" "$dir/targets.txt" || fail "test programs configured without GoogleTest"
echo "install layout: all checks passed"
