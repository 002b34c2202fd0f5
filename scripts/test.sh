#!/usr/bin/env bash
# Builds everything and runs every test: once as a normal build and once
# under AddressSanitizer and UndefinedBehaviorSanitizer; then, when clang is
# installed, a short run of each fuzz target (QUILLON_FUZZ_SECONDS, 20 by
# default; 0 skips it; scripts/fuzz.sh runs them longer). Ends with the
# count of tests passed, failed and skipped in each build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
jobs=$(nproc)
status=0
summary=()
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
  log="$dir/ctest.log"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure 2>&1 | tee "$log" || status=1
  passed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$log" || true)
  failed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)|Not Run' "$log" || true)
  skipped=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*Skipped' "$log" || true)
  summary+=("$(printf '%-8s %5s passed, %s failed, %s skipped' "$cfg:" "$passed" "$failed" "$skipped")")
done

fuzz_seconds=${QUILLON_FUZZ_SECONDS:-20}
if [ "$fuzz_seconds" -gt 0 ]; then
  if command -v clang++ >/dev/null 2>&1; then
    echo "=== fuzz targets, ${fuzz_seconds} s each ==="
    if "$top/scripts/fuzz.sh" "$fuzz_seconds"; then
      summary+=("fuzz:    every target ran ${fuzz_seconds} s without a finding")
    else
      status=1
      summary+=("fuzz:    a target FOUND a fault (build-fuzz/findings)")
    fi
  else
    summary+=("fuzz:    SKIPPED, clang++ is not installed")
  fi
fi

echo "=== summary ==="
printf '%s\n' "${summary[@]}"
exit $status
