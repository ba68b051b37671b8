#!/bin/sh
# Makes the decoding test's reference pictures again, in tests/data/, from the picture corpus
# (../shared/corpus beside the repository, or the folder given), with decoders that share no
# code with the program's.
set -e
cd "$(dirname "$0")/.."
. scripts/packages.sh
# shellcheck disable=SC2086
scripts/deps.sh $REFERENCE_PACKAGES
exec python3 tests/make_references.py "$@"
