#!/usr/bin/env bash
# The Debian package as a sysop installs it: `cpack -G DEB` from this build
# makes quillon_*.deb, `apt-get install` of that file installs it with its
# dependencies and makes the board's user; the programs run and their
# manual pages show from the installed files; the package holds no report
# (one left in the example board is not picked up); the unit is installed,
# not enabled; removing and purging the package leave a board directory,
# with what the installed board wrote there, alone.
# Needs root and dpkg (skipped without). The package, the user it made and
# the board directory the test made are taken away at the end.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "not root: installing a package needs root"
for t in dpkg dpkg-deb dpkg-query dpkg-shlibdeps file apt-get cpack man runuser userdel groupdel; do
  command -v "$t" >/dev/null || skip "$t is missing"
done
board=/var/lib/quillon
# One such test at a time on a machine: they install the same package.
exec 9>/tmp/quillon-package-test.lock
flock -w 600 9 || fail "another package test holds /tmp/quillon-package-test.lock"
status() { dpkg-query -W -f='${Status}' quillon 2>/dev/null || true; }
[ -z "$(status)" ] || [ "$(status)" = "unknown ok not-installed" ] \
  || skip "a quillon package is on this machine ($(status)); the test would replace it"
[ ! -e "$board" ] || skip "$board exists: it may be a sysop's board"
had_user=no
getent passwd quillon >/dev/null && had_user=yes
had_group=no
getent group quillon >/dev/null && had_group=yes

dir=$(mktemp -d)
planted=()
board_pid=
cleanup() {
  [ -z "$board_pid" ] || { kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null; } || true
  rm -f "${planted[@]}"
  [ -z "$(status)" ] || [ "$(status)" = "unknown ok not-installed" ] || dpkg --purge quillon >/dev/null 2>&1 || true
  [ "$had_user" = yes ] || userdel quillon 2>/dev/null || true
  [ "$had_group" = yes ] || groupdel quillon 2>/dev/null || true
  rm -rf "$board" "$dir"
}
trap cleanup EXIT

# A report and a drop file a sysop left in the example board.
for f in QUILLON.NFO PCEDOOR.DA0; do
  p="$QUILLON_SRC/examples/board/$f"
  [ -e "$p" ] && continue
  printf 'someone private\r\n' >"$p" && planted+=("$p")
done
cpack -G DEB --config "$QUILLON_BIN/CPackConfig.cmake" -B "$dir/pkg" >"$dir/cpack.txt" 2>&1 \
  || fail "cpack -G DEB failed: $(tail -5 "$dir/cpack.txt")"
rm -f "${planted[@]}"
debs=("$dir"/pkg/quillon_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single quillon_*.deb: $(ls "$dir/pkg")"
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 adduser; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "the package does not depend on $lib: $depends"
done

DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=120 "$deb" >"$dir/apt.txt" 2>&1 \
  || fail "apt-get install failed: $(tail -5 "$dir/apt.txt")"
[ "$(status)" = "install ok installed" ] || fail "not installed: $(status)"

# What the package holds: no report, no drop file, nothing a caller typed.
dpkg -L quillon >"$dir/files.txt"
! grep -iE '(QUILLON\.(NFO|LOG)|PCEDOOR\.DA|EXPRESS\.CF|calls\.log|/reports)' "$dir/files.txt" \
  || fail "the package lists a report or drop file"
while read -r f; do
  [ -f "$f" ] || continue
  ! grep -q "someone private" "$f" || fail "$f holds a caller's words"
done <"$dir/files.txt"
for f in /usr/share/quillon/board/DEMO.ANS /usr/share/quillon/board/DEMO.ASC; do
  cmp -s "$QUILLON_SRC/examples/board/${f##*/}" "$f" || fail "$f is not the example board's"
done

# The board's user, and the unit: installed, naming him and the installed
# programs, not enabled.
IFS=: read -r _ _ uid _ _ home shell < <(getent passwd quillon) || fail "no user quillon"
[ "$uid" -lt 1000 ] && [ "$home" = "$board" ] && [[ "$shell" == */nologin ]] \
  || fail "user quillon: uid $uid home $home shell $shell"
unit=/usr/lib/systemd/system/quillon-board.service
grep -qx "User=quillon" "$unit" || fail "the unit does not run as quillon"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[[ "$exec_start" == "/usr/bin/quillon-board "*" --door-dir /usr/share/quillon/board $board" ]] \
  || fail "the unit starts $exec_start"
! ls /etc/systemd/system/*.wants/quillon-board.service 2>/dev/null || fail "the unit was enabled"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify "$unit" >"$dir/verify.txt" 2>&1 || fail "systemd-analyze verify: $(cat "$dir/verify.txt")"
fi

# The installed programs and their pages.
(cd "$dir" && quillon --help </dev/null >help.txt 2>&1) || fail "quillon --help failed"
grep -q "Node number switch" "$dir/help.txt" || fail "quillon --help shows no help"
[ ! -e "$dir/QUILLON.NFO" ] || fail "quillon --help ran the form"
[ "$(command -v quillon)" = /usr/bin/quillon ] || fail "quillon runs from $(command -v quillon)"
for p in $(grep '^/usr/bin/' "$dir/files.txt"); do
  name=${p##*/}
  MANWIDTH=80 man "$name" >"$dir/page.txt" 2>"$dir/warn.txt" || fail "man $name failed: $(cat "$dir/warn.txt")"
  grep -qE "^ +$name - " "$dir/page.txt" || fail "man $name does not show its page"
  [ "$(man -w "$name")" = "/usr/share/man/man1/$name.1" ] || fail "man $name reads $(man -w "$name")"
done

# The installed board, run as its user in its directory (as the unit does)
# with one caller who gives his handle and hangs up: it logs him.
install -d -m 0750 -o quillon -g quillon "$board"
runuser -u quillon -- /usr/bin/quillon-board --listen 127.0.0.1:0 --nodes 1 --door-dir /usr/share/quillon/board \
  "$board" </dev/null >"$dir/board.txt" 2>&1 &
board_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*waiting for callers on 127.0.0.1:\([0-9]*\).*/\1/p' "$dir/board.txt")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the installed board did not listen: $(cat "$dir/board.txt")"
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'kelda\r\n' >&3
sleep 1
exec 3>&-
for _ in $(seq 100); do
  [ -s "$board/calls.log" ] && break
  sleep 0.1
done
grep -q ' node 0 handle "kelda" ' "$board/calls.log" || fail "the call is not logged: $(cat "$board/calls.log" 2>&1)"
kill "$board_pid"
wait "$board_pid" || true
board_pid=
[ "$(stat -c %a "$board/calls.log")" = 600 ] || fail "calls.log is mode $(stat -c %a "$board/calls.log")"
snapshot() { (cd "$board" && find . -printf '%p %m %U %s\n' | sort && cat calls.log); }
snapshot >"$dir/before.txt"

# Removing, then purging: the board's directory stays as it was.
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q -o DPkg::Lock::Timeout=120 quillon >"$dir/remove.txt" 2>&1 \
  || fail "apt-get remove failed: $(tail -5 "$dir/remove.txt")"
[ ! -e /usr/bin/quillon ] && [ ! -e "$unit" ] || fail "the programs are still there after the removal"
snapshot | cmp -s - "$dir/before.txt" || fail "the removal changed $board"
dpkg --purge quillon >"$dir/purge.txt" 2>&1 || fail "dpkg --purge failed: $(tail -5 "$dir/purge.txt")"
snapshot | cmp -s - "$dir/before.txt" || fail "the purge changed $board"
echo "install package: all checks passed"
