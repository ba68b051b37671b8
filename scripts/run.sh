#!/bin/sh
# Builds the program and starts it with the arguments given (a picture, for instance).
set -e
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/packages.sh"
# shellcheck disable=SC2086
"$top/scripts/deps.sh" $BUILD_PACKAGES
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target morvane
# Started from the caller's folder, so a picture named relative to it is found.
exec "$top/build/morvane" "$@"
