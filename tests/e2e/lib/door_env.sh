# Sourced by the door's shell end-to-end tests: the binaries, a fresh empty
# directory to run in (removed at exit), no board settings inherited.
set -uo pipefail
door="$QUILLON_BIN/quillon"
tool="$QUILLON_BIN/quillon-dropfile"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
fail() { echo "FAIL: $*" >&2; exit 1; }
unset PCEXPRESS QUILLON_COM1
