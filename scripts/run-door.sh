#!/usr/bin/env bash
# Builds the door and runs it in local mode on a copy of the example board
# (no board needed): the door's screens are copied into build/example-board/,
# or into the directory named with --dir, and the door runs there, so the
# reports it writes (QUILLON.NFO, QUILLON.LOG: the answers typed) never land
# in the source tree. A screen already in that directory is kept.
#   scripts/run-door.sh [--dir DIR] [door switches, e.g. -? for its help]
# Only the compiler and CMake are needed (installed with apt-get when
# missing and run as root); with them in place no root is needed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/build/example-board"
if [ "${1:-}" = "--dir" ]; then
  [ $# -ge 2 ] || { echo "run-door.sh: --dir needs a directory" >&2; exit 2; }
  dir=$2
  shift 2
fi
"$top/scripts/deps.sh" --build
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target quillon quillon-dropfile 2>/dev/null \
  || cmake --build "$top/build" -j"$(nproc)" --target quillon
mkdir -p "$dir"
for f in "$top"/examples/board/DEMO.*; do
  [ -e "$dir/$(basename "$f")" ] || cp "$f" "$dir/"
done
echo "run-door.sh: the door runs in $dir; its report lands in $dir/QUILLON.NFO" >&2
cd "$dir"
exec "$top/build/quillon" "$@"
