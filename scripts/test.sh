#!/usr/bin/env bash
# Builds everything and runs every test: once as a normal build and once
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
jobs=$(nproc)
status=0
for cfg in release asan; do
  dir="$top/build-test-$cfg"
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [ "$cfg" = asan ] && flags=(-DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON)
  echo "=== $cfg build ==="
  cmake -S "$top" -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "=== $cfg tests ==="
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure || status=1
done
exit $status
