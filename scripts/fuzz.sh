#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for SECONDS (default 300), at
# most JOBS at once (default: half the cores, 1 to 6). Each target keeps its
# corpus in build-fuzz/corpus/NAME (started from tests/fuzz/seeds/NAME), and
# what it finds in build-fuzz/findings/NAME; the table at the end gives its
# executions per second and the coverage edges it reached.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
# (QUILLON_FUZZ_JOBS: targets at once; QUILLON_FUZZ_BUILD: the build tree.)
# Exit status 1 when a target found a fault, 2 when clang is missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
shift || true
dir="${QUILLON_FUZZ_BUILD:-$top/build-fuzz}"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "quillon: clang++ is not installed (scripts/deps.sh installs it); no fuzzing" >&2
  exit 2
fi
cmake -S "$top" -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_SANITIZE=ON -DQUILLON_FUZZ=ON >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$top"/tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --build "$dir" -j"${QUILLON_BUILD_JOBS:-$(nproc)}" --target "${targets[@]}" >"$dir/fuzz-build.log" 2>&1 || {
  grep -E "error" "$dir/fuzz-build.log" | head -20
  echo "quillon: the fuzz targets did not build (see $dir/fuzz-build.log)" >&2
  exit 1
}

jobs=${QUILLON_FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -lt 1 ] && jobs=1
[ "$jobs" -gt 6 ] && jobs=6

# Targets whose inputs carry whole records or screens need longer inputs.
max_len() {
  case $1 in
    board_files_fuzz | output_pipeline_fuzz | file_display_fuzz) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

run_one() {
  local t=$1 corpus="$dir/corpus/$1" found="$dir/findings/$1"
  mkdir -p "$corpus" "$found"
  if [ -d "$top/tests/fuzz/seeds/$t" ]; then cp -n "$top/tests/fuzz/seeds/$t"/* "$corpus"/ 2>/dev/null || true; fi
  # Standard output closed: the door's start-up messages would flood the log.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/tests/$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" -close_fd_mask=1 \
    -print_final_stats=1 -artifact_prefix="$found/" "$corpus" >"$dir/fuzz-$t.log" 2>&1
}

echo "=== fuzzing ${#targets[@]} targets for ${seconds} s each, ${jobs} at once ==="
pids=()
names=()
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  running=$((running + 1))
done
status=0
printf '%-24s %10s %8s  %s\n' target execs/s edges result
for i in "${!pids[@]}"; do
  t=${names[$i]}
  rc=0
  wait "${pids[$i]}" || rc=$?
  log="$dir/fuzz-$t.log"
  edges=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || true)
  rate=$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$log" | grep -oE '[0-9]+$' || true)
  if [ "$rc" -eq 0 ]; then
    result=ok
  else
    result="FOUND a fault: $(ls -t "$dir/findings/$t" | head -1 || true) (log: $log)"
    status=1
  fi
  printf '%-24s %10s %8s  %s\n' "$t" "${rate:-?}" "${edges:-?}" "$result"
  if [ "$rc" -ne 0 ]; then
    grep -E "broken:|ERROR:|runtime error|SUMMARY" "$log" | head -5 | sed 's/^/    /' || true
  fi
done
exit $status
