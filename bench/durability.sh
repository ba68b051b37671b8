#!/usr/bin/env bash
# What the batch's syncs cost: the batch row of run.sh (its 40 pictures, made by run.sh first),
# run by an older build, by this one, and by this one with fsync and fdatasync made no-ops
# through an LD_PRELOAD shim (for measuring only), interleaved. One line per run:
# build, wall s, user s, system s, peak KB, load average.
#
#   bench/durability.sh OLD_MORVANE NEW_MORVANE        (GRID=3x3 and RUNS=3 by default)
set -euo pipefail

old=$1
new=$2
SCRATCH=${MORVANE_BENCH_DIR:-/tmp/morvane-bench}
[[ -f $SCRATCH/batch/done ]] || { echo "run bench/run.sh first: no $SCRATCH/batch" >&2; exit 1; }
shim=$SCRATCH/nosync.so
printf 'int fsync(int fd) { (void)fd; return 0; }\nint fdatasync(int fd) { (void)fd; return 0; }\n' \
    | gcc -shared -fPIC -O2 -x c -o "$shim" -

for ((run = 1; run <= ${RUNS:-3}; run++)); do
    for build in old new new-without-syncs; do
        rm -rf "$SCRATCH/out"
        mkdir -p "$SCRATCH/out"
        sync
        program=$new preload=""
        [[ $build == old ]] && program=$old
        [[ $build == new-without-syncs ]] && preload=$shim
        LD_PRELOAD=$preload /usr/bin/time -f "$build %e %U %S %M" -o "$SCRATCH/time.txt" \
            "$program" --grid "${GRID:-3x3}" --quiet --folder "$SCRATCH/out/tiles" "$SCRATCH/batch"
        echo "$(cat "$SCRATCH/time.txt") $(cut -d' ' -f1 /proc/loadavg)"
    done
done
