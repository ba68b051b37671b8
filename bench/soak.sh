#!/usr/bin/env bash
# A long session in one process (bench/soak.cpp): 300 rounds of loading a 24 MP JPEG, a 12 MP
# RGBA PNG and a small BMP in turn, changing the counts and splitting with Yes, then the
# figures of memory, file descriptors and leftovers. Run by hand, never by CTest or CI:
#
#   bench/soak.sh
#
# ROUNDS (default 300) sets the number of rounds. The pictures are made from
# ../shared/corpus into a temporary folder, which is removed afterwards, as is the TMPDIR the
# soak runs with. MORVANE_SOAK_BUILD (default build-bench, shared with bench/run.sh) is the
# build folder.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
CORPUS=$(cd "$ROOT/../shared/corpus" && pwd)
BUILD=${MORVANE_SOAK_BUILD:-$ROOT/build-bench}
ROUNDS=${ROUNDS:-300}

echo "== building morvane_soak in $BUILD" >&2
# Configured every time, so that a build folder made before the soak existed learns of it.
if [[ -f "$BUILD/CMakeCache.txt" ]]; then
    cmake -S "$ROOT" -B "$BUILD" >/dev/null
else
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" -j"$(nproc)" --target morvane_soak >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/morvane-soak.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tmp"
echo "== $ROUNDS rounds in $scratch" >&2
TMPDIR="$scratch/tmp" "$BUILD/bench/morvane_soak" "$CORPUS" "$scratch" "$ROUNDS"
