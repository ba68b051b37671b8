#!/bin/sh
# Checks the program's own sources with clang-tidy (the checks in .clang-tidy), every finding an
# error. Run after scripts/test.sh, whose build folder holds the compile commands.
set -e
cd "$(dirname "$0")/.."
. scripts/packages.sh
# shellcheck disable=SC2086
scripts/deps.sh $TIDY_PACKAGES
test -f build-tests/compile_commands.json || {
    echo "build-tests/compile_commands.json is missing: run scripts/test.sh first" >&2
    exit 1
}
run-clang-tidy -quiet -p build-tests -j"$(nproc)" \
    "$PWD/(batch|document|imaging|platform|settings|splitting|texts|ui)/[^/]*\.cpp\$"
