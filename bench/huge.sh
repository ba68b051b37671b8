#!/usr/bin/env bash
# Pictures larger than memory: makes a 1-gigapixel PNG and JPEG (40000 x 25000) from the
# benchmark's photograph a band at a time, so that making them fits in memory too, then cuts
# them 10 x 10 with the batch command (which reads them in bands) and with libvips at its fastest
# (its own memory defaults), and cuts the PNG once more inside memory cgroups of 1.5 GB and
# 200 MB. Run by hand after bench/run.sh (it uses that script's build, pictures and anchor
# program), as root, on a machine with cgroup v1's memory controller or cgroup v2:
#
#   bench/huge.sh
#
# The pictures take about 3 GB in MORVANE_BENCH_DIR (default /tmp/morvane-bench).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SCRATCH=${MORVANE_BENCH_DIR:-/tmp/morvane-bench}
BUILD=${MORVANE_BENCH_BUILD:-$ROOT/build-bench}
PICTURES=$SCRATCH/huge
WIDTH=40000
HEIGHT=25000

log() { echo "== $*" >&2; }

make_pictures() {
    [[ -f $PICTURES/done ]] && return
    mkdir -p "$PICTURES"
    log "making the 1-gigapixel pictures band by band"
    # The 12 MP photograph, mirrored into a 8000 x 6000 block, repeated over the picture;
    # rows are made and written one at a time.
    /usr/bin/python3 - "$SCRATCH/pictures/photo-12mp.png" "$PICTURES" "$WIDTH" "$HEIGHT" <<'PY'
import subprocess, sys
import png

source, folder, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
reader = png.Reader(filename=source)
w, h, rows, info = reader.asRGB8()
photo = [bytes(row) for row in rows]
def mirrored(row):
    pixels = [row[i:i + 3] for i in range(0, len(row), 3)]
    return b"".join(reversed(pixels))
block = [row + mirrored(row) for row in photo]
block += list(reversed(block))
repeat = width * 3 // len(block[0]) + 1
def picture_rows():
    for y in range(height):
        yield (block[y % len(block)] * repeat)[: width * 3]
with open(f"{folder}/huge.png", "wb") as out:
    png.Writer(width, height, greyscale=False, compression=1).write(out, picture_rows())
jpeg = subprocess.Popen(["cjpeg", "-quality", "90", "-outfile", f"{folder}/huge.jpg"],
                        stdin=subprocess.PIPE)
jpeg.stdin.write(f"P6\n{width} {height}\n255\n".encode())
for row in picture_rows():
    jpeg.stdin.write(row)
jpeg.stdin.close()
sys.exit(jpeg.wait())
PY
    touch "$PICTURES/done"
}

# cut TOOL PICTURE [CGROUP]: one 10 x 10 cut, its wall time, peak memory and exit status.
cut() {
    local tool=$1 picture=$2 group=${3:-}
    local out=$SCRATCH/huge-out
    rm -rf "$out"
    local command=()
    case $tool in
    morvane) command=("$BUILD/morvane" --grid 10x10 --quiet --folder "$out/tiles" "$picture") ;;
    vips-fastest)
        mkdir -p "$out"
        command=("$SCRATCH/vips_tiles" --compression 1 --filter all --threads 2 "$picture" "$out" 10 10)
        ;;
    esac
    local status=0
    if [[ -n $group ]]; then
        # The command runs inside the group: the shell moves itself there first.
        sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$group" \
            /usr/bin/time -f '%e %M' -o "$SCRATCH/time.txt" "${command[@]}" \
            >"$SCRATCH/stdout.txt" 2>"$SCRATCH/stderr.txt" || status=$?
    else
        /usr/bin/time -f '%e %M' -o "$SCRATCH/time.txt" "${command[@]}" \
            >"$SCRATCH/stdout.txt" 2>"$SCRATCH/stderr.txt" || status=$?
    fi
    local wall rss
    read -r wall rss < <(tail -1 "$SCRATCH/time.txt")
    local limit=–
    [[ -n $group ]] && limit=$(basename "$group")
    echo "| $tool | $(basename "$picture") | $limit | $wall s | $((rss / 1024)) MB | $status | $(head -c 200 "$SCRATCH/stderr.txt" | tr '\n\t' '  ') |"
    rm -rf "$out"
}

# A memory cgroup of `bytes` below this process's own, under v1 or v2.
make_group() {
    local name=$1 bytes=$2
    local v1 v2
    v1=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ { print $3 }' /proc/self/cgroup)
    v2=$(awk -F: '$1 == "0" { print $3 }' /proc/self/cgroup)
    if [[ -n $v1 && -d /sys/fs/cgroup/memory$v1 ]]; then
        local group=/sys/fs/cgroup/memory$v1/$name
        mkdir -p "$group"
        echo "$bytes" >"$group/memory.limit_in_bytes"
    else
        local group=/sys/fs/cgroup$v2/$name
        mkdir -p "$group"
        echo "$bytes" >"$group/memory.max"
    fi
    echo "$group"
}

main() {
    make_pictures
    cmake --build "$BUILD" -j"$(nproc)" --target morvane >/dev/null
    echo "| Command | Picture | Memory cgroup | Wall | Peak | Exit status | Standard error |"
    echo "|---|---|---|---|---|---|---|"
    cut morvane "$PICTURES/huge.png"
    cut morvane "$PICTURES/huge.jpg"
    cut vips-fastest "$PICTURES/huge.png"
    cut vips-fastest "$PICTURES/huge.jpg"
    local large small
    large=$(make_group morvane-1500m $((1536 * 1024 * 1024)))
    small=$(make_group morvane-200m $((200 * 1024 * 1024)))
    cut morvane "$PICTURES/huge.png" "$large"
    cut morvane "$PICTURES/huge.png" "$small"
    rmdir "$large" "$small"
}

main "$@"
