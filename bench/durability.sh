#!/usr/bin/env bash
# What the batch's syncs cost: the batch row of run.sh (its 40 pictures, made by run.sh first),
# run by an older build, by this one, and by this one with every way of syncing made a no-op
# through an LD_PRELOAD shim (bench/nosync.c, for measuring only), interleaved. One line per run:
# build, wall s, user s, system s, peak KB, load average, and for the run without syncs the
# number of syncs the shim took away.
#
#   bench/durability.sh OLD_MORVANE NEW_MORVANE        (GRID=3x3 and RUNS=3 by default)
set -euo pipefail

old=$1
new=$2
SCRATCH=${MORVANE_BENCH_DIR:-/tmp/morvane-bench}
[[ -f $SCRATCH/batch/done ]] || { echo "run bench/run.sh first: no $SCRATCH/batch" >&2; exit 1; }
shim=$SCRATCH/nosync.so
gcc -shared -fPIC -O2 -o "$shim" "$(dirname "$0")/nosync.c" -ldl

for ((run = 1; run <= ${RUNS:-3}; run++)); do
    for build in old new new-without-syncs; do
        rm -rf "$SCRATCH/out"
        mkdir -p "$SCRATCH/out"
        sync
        program=$new preload="" syncs=""
        [[ $build == old ]] && program=$old
        [[ $build == new-without-syncs ]] && preload=$shim
        : >"$SCRATCH/syncs.txt"
        LD_PRELOAD=$preload NOSYNC_COUNT_FILE=$SCRATCH/syncs.txt \
            /usr/bin/time -f "$build %e %U %S %M" -o "$SCRATCH/time.txt" \
            "$program" --grid "${GRID:-3x3}" --quiet --folder "$SCRATCH/out/tiles" "$SCRATCH/batch"
        # One line per process of the run, each ending in its total.
        [[ -n $preload ]] \
            && syncs=" syncs $(awk '{ s += $NF } END { print s + 0 }' "$SCRATCH/syncs.txt")"
        echo "$(cat "$SCRATCH/time.txt") $(cut -d' ' -f1 /proc/loadavg)$syncs"
    done
done
