#!/usr/bin/env bash
# How the batch's cost grows with the number of pictures: N small pictures (64 x 64 PNG) cut
# 2 x 2, all into one folder (--folder) and each into a folder of its own (beside it, the
# default), for each N; then the --replace of one picture in a folder of 100000 tiles against
# the same --replace in a folder of its own. Run by hand, never by CTest or CI:
#
#   bench/scale.sh [MORVANE]          (MORVANE: the batch command, default build-c/morvane)
#
# SCALE_SIZES (default "100 1000 10000"; empty for none) the numbers of pictures; SCALE_WAYS
# (default "one own") which ways to cut them; SCALE_CAP (seconds, default none) stops a run that
# takes longer, which is then reported as taking at least that long; SCALE_BYTES=0 skips the
# second run of each measurement, under strace, that counts the record's and journal's bytes
# (bench/recordio.py explains how); RUNS (default 1) timed runs per measurement, medians
# reported. REPLACE_PICTURES (default 10) pictures of REPLACE_SIDE x REPLACE_SIDE (default 100)
# cut --tile 1x1 make the large folder; REPLACE=0 skips that experiment. Pictures are made once
# and kept under MORVANE_BENCH_DIR (default /tmp/morvane-bench)/scale, never in the repository.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
MORVANE=$(realpath "${1:-$ROOT/build-c/morvane}")
SCRATCH=${MORVANE_BENCH_DIR:-/tmp/morvane-bench}/scale
read -ra SIZES <<<"${SCALE_SIZES-100 1000 10000}"
read -ra WAYS <<<"${SCALE_WAYS:-one own}"
CAP=${SCALE_CAP:-}
BYTES=${SCALE_BYTES:-1}
RUNS=${RUNS:-1}
REPLACE=${REPLACE:-1}
REPLACE_PICTURES=${REPLACE_PICTURES:-10}
REPLACE_SIDE=${REPLACE_SIDE:-100}
RESULTS=$SCRATCH/results.tsv
# Every call that moves a file's bytes, and the renames that give the record its name.
TRACED=read,write,pread64,pwrite64,readv,writev,preadv,pwritev,preadv2,pwritev2
TRACED+=,rename,renameat,renameat2

log() { echo "== $*" >&2; }

# make_pictures FOLDER COUNT SIDE PREFIX: COUNT pictures of SIDE x SIDE, blocks of 4 x 4 pixels of
# random colours, each picture its own; PNG written by hand so that nothing but python3 is needed.
make_pictures() {
    local folder=$1 count=$2 side=$3 prefix=$4
    [[ -f $folder/done ]] && return
    log "making $count pictures of $side x $side in $folder"
    rm -rf "$folder"
    mkdir -p "$folder"
    python3 - "$folder" "$count" "$side" "$prefix" <<'EOF'
import random, struct, sys, zlib

folder, count, side, prefix = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

width = len(str(count))
for number in range(1, count + 1):
    colours = random.Random(number).randbytes((side // 4 + 1) ** 2 * 3)
    rows = []
    for y in range(side):
        start = (y // 4) * (side // 4 + 1) * 3
        row = b"".join(colours[start + x // 4 * 3 : start + x // 4 * 3 + 3] for x in range(side))
        rows.append(b"\0" + row)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 6))
    png += chunk(b"IEND", b"")
    with open(f"{folder}/{prefix}{number:0{width}d}.png", "wb") as out:
        out.write(png)
EOF
    touch "$folder/done"
}

# timed RESULT COMMAND...: wall s and peak KB of one run into RESULT, or the cap and "capped".
timed() {
    local result=$1
    shift
    sync
    local status=0
    if [[ -n $CAP ]]; then
        timeout "$CAP" /usr/bin/time -f '%e %M' -o "$result" "$@" || status=$?
    else
        /usr/bin/time -f '%e %M' -o "$result" "$@" || status=$?
    fi
    if ((status == 124)) && [[ -n $CAP ]]; then
        echo "$CAP capped" >"$result"
    elif ((status != 0)); then
        log "FAILED ($status): $*"
        exit 1
    fi
}

# traced COMMAND...: the record's and journal's bytes of one run under strace, or "– – – –"
# when the run is capped.
traced() {
    local status=0
    local cap=()
    [[ -n $CAP ]] && cap=(timeout "$CAP")
    "${cap[@]}" strace -f -qq -y -s 0 -e trace="$TRACED" -e signal=none -o "$SCRATCH/trace.txt" \
        "$@" || status=$?
    if ((status == 124)) && [[ -n $CAP ]]; then
        echo "– – – –"
    elif ((status != 0)); then
        log "FAILED ($status) under strace: $*"
        exit 1
    else
        python3 "$ROOT/bench/recordio.py" "$SCRATCH/trace.txt"
    fi
    rm -f "$SCRATCH/trace.txt"
}

# prepare WAY N: a fresh output, and the command that cuts the N pictures that way in COMMAND.
prepare() {
    local way=$1 count=$2
    rm -rf "$SCRATCH/out"
    mkdir -p "$SCRATCH/out"
    if [[ $way == one ]]; then
        COMMAND=("$MORVANE" --grid 2x2 --quiet --folder "$SCRATCH/out/tiles"
            "$SCRATCH/pictures-$count")
    else
        # Links to the pictures, as each one's folder is made beside it.
        cp -al "$SCRATCH/pictures-$count" "$SCRATCH/out/pictures"
        COMMAND=("$MORVANE" --grid 2x2 --quiet "$SCRATCH/out/pictures")
    fi
}

# The line on standard input whose first field is the median.
median() {
    sort -n | awk '{ line[NR] = $0 } END { print line[int((NR + 1) / 2)] }'
}

# Each size cut each way RUNS times, interleaved so that a machine whose disk slows for a while
# slows every size alike (the syncs are most of a small picture's time), then once under strace.
measure_sizes() {
    local largest=${SIZES[-1]} count way run
    make_pictures "$SCRATCH/pool-$largest" "$largest" 64 p
    for count in "${SIZES[@]}"; do
        [[ -f $SCRATCH/pictures-$count/done ]] && continue
        rm -rf "$SCRATCH/pictures-$count"
        mkdir -p "$SCRATCH/pictures-$count"
        # awk reads the whole list: head would stop sort early, which pipefail takes for a failure.
        find "$SCRATCH/pool-$largest" -name 'p*.png' | sort | awk -v count="$count" 'NR <= count' \
            | xargs cp -l -t "$SCRATCH/pictures-$count"
        touch "$SCRATCH/pictures-$count/done"
    done
    rm -f "$SCRATCH"/runs-*.txt
    for ((run = 1; run <= RUNS; run++)); do
        for count in "${SIZES[@]}"; do
            for way in "${WAYS[@]}"; do
                prepare "$way" "$count"
                timed "$SCRATCH/time.txt" "${COMMAND[@]}"
                cat "$SCRATCH/time.txt" >>"$SCRATCH/runs-$way-$count.txt"
                log "$way folder, $count pictures: $(cat "$SCRATCH/time.txt") (s, peak KB)"
            done
        done
    done
    for count in "${SIZES[@]}"; do
        for way in "${WAYS[@]}"; do
            local time bytes="– – – –"
            time=$(median <"$SCRATCH/runs-$way-$count.txt")
            # A capped run would be capped again under strace.
            if [[ $BYTES == 1 && $time != *capped ]]; then
                prepare "$way" "$count"
                bytes=$(traced "${COMMAND[@]}")
                log "$way folder, $count pictures, record and journal bytes: $bytes"
            fi
            printf '%s\t%s\t%s\t%s\n' "$way" "$count" "$time" "$bytes" >>"$RESULTS"
        done
    done
    rm -rf "$SCRATCH/out"
}

# The --replace of one picture in a folder of REPLACE_PICTURES x REPLACE_SIDE² tiles, and in a
# folder of its own.
measure_replace() {
    local pictures=$SCRATCH/replace-pictures-$REPLACE_SIDE-$REPLACE_PICTURES
    local big=$SCRATCH/replace-big-$REPLACE_SIDE-$REPLACE_PICTURES own=$SCRATCH/replace-own
    make_pictures "$pictures" "$REPLACE_PICTURES" "$REPLACE_SIDE" r
    local picture
    picture=$(find "$pictures" -name 'r*.png' | sort | sed -n "$(((REPLACE_PICTURES + 1) / 2))p")
    # Made once, unmeasured, with syncs made no-ops (bench/nosync.c) so that it takes minutes
    # rather than longer; a --replace leaves the folder as it found it.
    if [[ ! -f $big.done ]]; then
        log "cutting $REPLACE_PICTURES pictures into one folder of $((REPLACE_PICTURES \
            * REPLACE_SIDE * REPLACE_SIDE)) tiles"
        gcc -shared -fPIC -O2 -o "$SCRATCH/nosync.so" "$ROOT/bench/nosync.c" -ldl
        rm -rf "$big"
        LD_PRELOAD=$SCRATCH/nosync.so NOSYNC_COUNT_FILE=/dev/null \
            "$MORVANE" --tile 1x1 --quiet --folder "$big" "$pictures"
        touch "$big.done"
    fi
    rm -rf "$own"
    "$MORVANE" --tile 1x1 --quiet --folder "$own" "$picture"
    local run where
    : >"$SCRATCH/replace-big.txt"
    : >"$SCRATCH/replace-own.txt"
    for ((run = 1; run <= RUNS; run++)); do
        for where in big own; do
            local folder=$big
            [[ $where == own ]] && folder=$own
            timed "$SCRATCH/time.txt" "$MORVANE" --tile 1x1 --quiet --replace --folder "$folder" \
                "$picture"
            cat "$SCRATCH/time.txt" >>"$SCRATCH/replace-$where.txt"
            log "--replace in the $where folder: $(cat "$SCRATCH/time.txt") (s, peak KB)"
        done
    done
    for where in big own; do
        local folder=$big bytes="– – – –"
        [[ $where == own ]] && folder=$own
        [[ $BYTES == 1 ]] && bytes=$(traced "$MORVANE" --tile 1x1 --quiet --replace --folder \
            "$folder" "$picture")
        printf 'replace-%s\t%s\t%s\t%s\n' "$where" "$REPLACE_SIDE" \
            "$(median <"$SCRATCH/replace-$where.txt")" "$bytes" >>"$RESULTS"
    done
}

# The tables of bench/README.md from RESULTS.
report() {
    awk -F'\t' -v side="$REPLACE_SIDE" -v pictures="$REPLACE_PICTURES" -f - "$RESULTS" <<'EOF'
function seconds(t) { split(t, f, " "); return f[1] }
function capped(t) { split(t, f, " "); return f[2] == "capped" }
function shown(t) { return (capped(t) ? "≥ " : "") seconds(t) }
function peak(t) { split(t, f, " "); return capped(t) ? "–" : sprintf("%.1f", f[2] / 1024) }
# Record and journal bytes together, read / written, per picture.
function per(bytes, n) {
    split(bytes, f, " ")
    return f[1] == "–" ? "–" : sprintf("%.0f / %.0f", (f[1] + f[3]) / n, (f[2] + f[4]) / n)
}
function mark(ok) { return ok ? "✓" : "✗" }
$1 ~ /^replace-/ { replace[substr($1, 9)] = $3; rbytes[substr($1, 9)] = $4; next }
{
    if (!($2 in seen)) { seen[$2] = 1; sizes[++nsizes] = $2 }
    if (!($1 in wayseen)) { wayseen[$1] = 1; ways[++nways] = $1 }
    time[$1, $2] = $3; bytes[$1, $2] = $4
}
END {
    name["one"] = "all into one folder"; name["own"] = "each into its own folder"
    for (w = 1; w <= nways; ++w) {
        way = ways[w]
        printf "\n%s, 2 x 2:\n\n", name[way]
        print "| pictures | wall s | ms per picture | peak MB |" \
            " record + journal bytes per picture, read / written |"
        print "|---|---|---|---|---|"
        for (s = 1; s <= nsizes; ++s) {
            n = sizes[s]; t = time[way, n]
            printf "| %d | %s | %s%.2f | %s | %s |\n", n, shown(t), capped(t) ? "≥ " : "",
                1000 * seconds(t) / n, peak(t), per(bytes[way, n], n)
        }
        print ""
        for (s = 2; s <= nsizes; ++s) {
            a = sizes[s - 1]; b = sizes[s]
            margin[s] = 1000 * (seconds(time[way, b]) - seconds(time[way, a])) / (b - a)
            printf "- marginal time per picture from %d to %d: %.2f ms%s\n", a, b, margin[s],
                capped(time[way, b]) ? " at least" : ""
        }
        # A capped run gives a lower bound, which can show the goal missed but never met.
        if (nsizes >= 3) {
            ratio = margin[nsizes] / (1.2 * margin[2])
            bound = capped(time[way, sizes[nsizes]])
            printf "- from %d to %d ÷ 1.2 × from %d to %d: %s%.2f %s (≤ 1)\n",
                sizes[nsizes - 1], sizes[nsizes], sizes[1], sizes[2], bound ? "≥ " : "", ratio,
                (ratio > 1 ? "✗" : bound ? "?" : "✓")
        }
        first = time[way, sizes[1]]; last = time[way, sizes[nsizes]]
        if (nsizes >= 2 && !capped(last)) {
            split(first, f, " "); split(last, l, " ")
            growth = (l[2] - f[2]) / 1024
            printf "- peak memory at %d against %d: %+.1f MB %s (within 20 MB)\n", sizes[nsizes],
                sizes[1], growth, mark(growth <= 20)
        }
    }
    if ("big" in replace) {
        printf "\n--replace of one picture (%d tiles) in a folder of %d tiles", side * side,
            pictures * side * side
        print " and in one of its own:\n"
        print "| folder | wall s | peak MB | record + journal bytes, read / written |"
        print "|---|---|---|---|"
        printf "| the large folder | %s | %s | %s |\n", shown(replace["big"]),
            peak(replace["big"]), per(rbytes["big"], 1)
        printf "| a folder of its own | %s | %s | %s |\n", shown(replace["own"]),
            peak(replace["own"]), per(rbytes["own"], 1)
        r = seconds(replace["big"]) / seconds(replace["own"])
        printf "\n- large ÷ own: %.2f %s (≤ 1.2)\n", r, mark(r <= 1.2)
    }
}
EOF
}

main() {
    command -v strace >/dev/null || [[ $BYTES != 1 ]] \
        || { echo "strace is needed to count the record's bytes (or SCALE_BYTES=0)" >&2; exit 1; }
    [[ -x $MORVANE ]] || { echo "no batch command at $MORVANE" >&2; exit 1; }
    mkdir -p "$SCRATCH"
    : >"$RESULTS"
    local load_before
    load_before=$(cut -d' ' -f1-3 /proc/loadavg)
    ((${#SIZES[@]})) && measure_sizes
    [[ $REPLACE == 1 ]] && measure_replace
    report
    echo
    echo "File system of $SCRATCH: $(stat -f -c %T "$SCRATCH") (stat -f)," \
        "$(findmnt -n -o FSTYPE,SOURCE,OPTIONS -T "$SCRATCH")"
    echo "Machine: $(nproc) cores, $(free -g | awk '/^Mem:/ { print $2 }') GB; load average" \
        "(1, 5, 15 min) before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)."
}

main
