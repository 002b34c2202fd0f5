#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Usage: scripts/deps.sh [--build] [extra-package...]
#   --build: only what building the programs needs (no tests, no fuzzing)
set -euo pipefail
if [ "${1:-}" = "--build" ]; then
  shift
  # quillon-board's SSH way in needs libssh and OpenSSL's libcrypto.
  need=(cmake g++ make pkg-config libssh-dev libssl-dev "$@")
else
  # clang and its runtime (libclang-rt-dev follows the default clang) build
  # the fuzz targets that scripts/test.sh runs.
  need=(cmake g++ make pkg-config libgtest-dev libgmock-dev tmux python3 python3-pyte telnet
    man-db clang libclang-rt-dev
    # The door server's ways in and the tools its tests drive as callers do:
    # SSH (libssh), the browser page (Boost.Beast, xterm.js from npm, headless
    # Chromium), RLogin's client, HAProxy in front of two boards, and
    # asciinema to replay a recorded call.
    libssh-dev libssl-dev libboost-dev chromium haproxy rsh-redone-client asciinema openssh-client
    # cpack -G DEB finds the programs' libraries with dpkg-shlibdeps (which
    # needs file).
    dpkg-dev file
    # libvterm: the yardstick bench/ansi_throughput measures the emulator by;
    # ansilove ships the hand-drawn art files it measures on.
    libvterm-dev ansilove
    "$@")
  # npm comes with the machine's Node.js where it has one; Debian's own npm
  # package is the fallback.
  command -v npm >/dev/null 2>&1 || need+=(npm)
fi
# A package counts only when it is installed: `dpkg -s` also answers for one
# that was removed and left its configuration behind.
installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }
missing=()
for p in "${need[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "quillon: missing packages: ${missing[*]} (run as root, or install them with apt-get)" >&2
  exit 1
fi
echo "quillon: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null
apt-get install -y -qq "${missing[@]}" >/dev/null
