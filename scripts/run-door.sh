#!/usr/bin/env bash
# Builds the door and runs it in local mode in examples/board (no board
# needed). Extra arguments go to the door (for example -? for its help).
# Only the compiler and CMake are needed (installed with apt-get when
# missing and run as root); with them in place no root is needed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" --build
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target quillon quillon-dropfile 2>/dev/null \
  || cmake --build "$top/build" -j"$(nproc)" --target quillon
cd "$top/examples/board"
exec "$top/build/quillon" "$@"
