#!/usr/bin/env bash
# The window's and the batch's rows of run.sh, run by an older build and by this one, each built
# from its own tree, interleaved: every run takes each row once with each build, the older first
# in odd runs and this one first in even runs, so that a machine busy with something else weighs
# on both alike. Whole processes under /usr/bin/time, on the pictures run.sh made (run it first).
# One line per process: row, build, wall s, user s, system s, peak KB, load average; then the
# medians as a markdown table with this build's time over the older one's, and how the time
# grows with the tiles and with the pictures.
#
#   bench/compare.sh OLD_BUILD_DIR NEW_BUILD_DIR      (RUNS=3 by default)
#
# Each build folder holds `morvane` and `bench/morvane_bench` (Release). ROWS names the rows to
# run (by default all of them: window-jpeg-3x3 window-jpeg-10x10 window-png-3x3 window-png-10x10
# batch-jpeg-3x3 batch-jpeg-10x10 batch-png-3x3 batch-png-10x10 batch-40-3x3).
set -euo pipefail

(($# == 2)) || {
    echo "usage: bench/compare.sh OLD_BUILD_DIR NEW_BUILD_DIR" >&2
    exit 2
}
old=$1
new=$2
SCRATCH=${MORVANE_BENCH_DIR:-/tmp/morvane-bench}
RUNS=${RUNS:-3}
ROWS=${ROWS:-window-jpeg-3x3 window-jpeg-10x10 window-png-3x3 window-png-10x10 batch-jpeg-3x3
batch-jpeg-10x10 batch-png-3x3 batch-png-10x10 batch-40-3x3}
# The limit this build's time is held to, as a multiple of the older build's.
LIMIT=1.05
for needed in "$SCRATCH/pictures/done" "$SCRATCH/batch/done"; do
    [[ -f $needed ]] || { echo "run bench/run.sh first: no $needed" >&2; exit 1; }
done
for build in "$old" "$new"; do
    for program in morvane bench/morvane_bench; do
        [[ -x $build/$program ]] || { echo "no $build/$program" >&2; exit 1; }
    done
done
# A folder of its own, so that another benchmark running from the same scratch folder keeps its
# tiles and times.
work=$SCRATCH/compare
mkdir -p "$work"
times=$work/times.tsv
: >"$times"

# command_of ROW BUILD_DIR: the row's command in `command`, the tiles it must write in `tiles`.
command_of() {
    local row=$1 build=$2
    local kind=${row%%-*} grid=${row##*-} what
    what=${row#*-}
    what=${what%-*}
    local columns=${grid%x*} rows=${grid#*x} input=$SCRATCH/batch pictures=40
    [[ $what == jpeg ]] && input=$SCRATCH/pictures/photo-12mp.jpg pictures=1
    [[ $what == png ]] && input=$SCRATCH/pictures/photo-12mp.png pictures=1
    tiles=$((columns * rows * pictures))
    case $kind in
    window) command=("$build/bench/morvane_bench" split "$input" "$work/out" "$columns" "$rows") ;;
    # A folder of its own, which the batch makes: one that is already there would be skipped.
    batch) command=("$build/morvane" --grid "$grid" --quiet --folder "$work/out/tiles" "$input") ;;
    *)
        echo "no such row: $row" >&2
        exit 2
        ;;
    esac
}

# measure ROW BUILD RUN: one whole process, appended to the times and printed.
measure() {
    local row=$1 build=$2 run=$3
    local dir=$old
    [[ $build == new ]] && dir=$new
    command_of "$row" "$dir"
    rm -rf "$work/out"
    [[ $row == batch-* ]] && mkdir -p "$work/out"
    sync
    if ! /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "${command[@]}" \
        >"$work/stdout.txt" 2>"$work/stderr.txt"; then
        echo "FAILED: $row $build" >&2
        cat "$work/stderr.txt" >&2
        exit 1
    fi
    # A build that wrote fewer tiles would look faster than it is. The record lives in dot files.
    local written
    written=$(find "$work/out" -type f \( -name '*.png' -o -name '*.jpg' \) -not -path '*/.*' \
        | wc -l)
    if ((written != tiles)); then
        echo "FAILED: $row $build wrote $written tiles, not $tiles" >&2
        exit 1
    fi
    local line
    line="$row $build $(cat "$work/time.txt") $(cut -d' ' -f1 /proc/loadavg)"
    echo "$line"
    echo "$run $line" >>"$times"
}

median() {
    sort -g | awk '{ v[NR] = $1 }
        END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# median_of ROW BUILD wall|processor|peak: the median over the runs (peak in MB).
median_of() {
    awk -v row="$1" -v build="$2" -v what="$3" '$2 == row && $3 == build {
        print what == "wall" ? $4 : what == "processor" ? $5 + $6 : $7 / 1024 }' "$times" | median
}

label() {
    local row=$1
    local kind=${row%%-*} grid=${row##*-} what
    what=${row#*-}
    what=${what%-*}
    case $what in
    jpeg) what="12 MP JPEG" ;;
    png) what="12 MP PNG" ;;
    40) what="40 pictures of 12 MP" ;;
    esac
    echo "$kind, $what, ${grid%x*} × ${grid#*x}"
}

report() {
    echo
    echo "| Row | old wall s | new wall s | new ÷ old ≤ $LIMIT | old processor s" \
        "| new processor s | new ÷ old | old peak MB | new peak MB |"
    echo "|---|---|---|---|---|---|---|---|---|"
    local row
    for row in $ROWS; do
        awk -v label="$(label "$row")" -v limit="$LIMIT" \
            -v ow="$(median_of "$row" old wall)" -v nw="$(median_of "$row" new wall)" \
            -v op="$(median_of "$row" old processor)" -v np="$(median_of "$row" new processor)" \
            -v om="$(median_of "$row" old peak)" -v nm="$(median_of "$row" new peak)" 'BEGIN {
            # Judged as shown, so that the table never says 1.05 ✗.
            ratio = sprintf("%.2f", nw / ow)
            printf "| %s | %.2f | %.2f | %s %s | %.2f | %.2f | %.2f | %.0f | %.0f |\n", label, ow,
                nw, ratio, ratio + 0 <= limit ? "✓" : "✗", op, np, np / op, om, nm }'
    done
    echo
    local build
    for build in old new; do
        growth "$build" window jpeg
        growth "$build" window png
        growth "$build" batch jpeg
        growth "$build" batch png
        growth "$build" batch 40
    done
}

# growth BUILD KIND jpeg|png|40: how the build's wall time grows with its work, from 9 tiles to
# 100 on one picture, or for the batch from one picture (the JPEG and the PNG, 3 × 3, on average)
# to 40. Nothing when the rows were not run.
growth() {
    local build=$1 kind=$2 what=$3
    if [[ $what == 40 ]]; then
        [[ $ROWS == *batch-jpeg-3x3* && $ROWS == *batch-png-3x3* && $ROWS == *batch-40-3x3* ]] \
            || return 0
        awk -v jpeg="$(median_of batch-jpeg-3x3 "$build" wall)" \
            -v png="$(median_of batch-png-3x3 "$build" wall)" \
            -v forty="$(median_of batch-40-3x3 "$build" wall)" -v build="$build" 'BEGIN {
            one = (jpeg + png) / 2
            printf "- %s, batch, 3 × 3: %.2f s for one picture, %.2f s for 40: %.3f s a picture," \
                " %.2f × one picture alone\n", build, one, forty, forty / 40, forty / 40 / one }'
        return
    fi
    [[ $ROWS == *$kind-$what-3x3* && $ROWS == *$kind-$what-10x10* ]] || return 0
    awk -v small="$(median_of "$kind-$what-3x3" "$build" wall)" \
        -v large="$(median_of "$kind-$what-10x10" "$build" wall)" \
        -v name="$build, $(label "$kind-$what-3x3" | sed 's/, 3 × 3$//')" 'BEGIN {
        printf "- %s: %.2f s for 9 tiles, %.2f s for 100: %.2f × the time for 11.1 × the tiles\n",
            name, small, large, large / small }'
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((run = 1; run <= RUNS; run++)); do
    for row in $ROWS; do
        if ((run % 2)); then
            measure "$row" old "$run"
            measure "$row" new "$run"
        else
            measure "$row" new "$run"
            measure "$row" old "$run"
        fi
    done
done
report
echo
echo "Machine: $(nproc) cores, $(free -g | awk '/^Mem:/ { print $2 }') GB; load average" \
    "(1, 5, 15 min) before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)."
