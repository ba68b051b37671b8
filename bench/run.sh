#!/usr/bin/env bash
# Splits the same pictures with the program's own code path and with the anchors in
# ../shared/bench-anchors (libvips at its defaults and at its fastest, ImageMagick), whole
# processes, interleaved, and prints the markdown tables of bench/README.md.
#
#   bench/run.sh         everything
#   bench/run.sh jpeg    only the JPEG tiles of JPEG pictures (no check of the anchors)
#
# RUNS (default 3) runs per measurement, medians reported; ImageMagick on the 96 MP picture
# takes a minute a run and runs IM_BIG_RUNS times (default 1), and so does ImageMagick on the
# batch of 40 pictures. Pictures, tiles and the anchor
# program go to MORVANE_BENCH_DIR (default /tmp/morvane-bench), never into the repository.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ANCHORS=$(cd "$ROOT/../shared/bench-anchors" && pwd)
SCRATCH=${MORVANE_BENCH_DIR:-/tmp/morvane-bench}
BUILD=${MORVANE_BENCH_BUILD:-$ROOT/build-bench}
RUNS=${RUNS:-3}
IM_BIG_RUNS=${IM_BIG_RUNS:-1}
CONVERT=/usr/bin/convert
IDENTIFY=/usr/bin/identify
# The quality make_pictures writes its JPEG pictures with: libvips cannot reuse a picture's own
# tables, so it is given the same quality.
JPEG_QUALITY=92

log() { echo "== $*" >&2; }

install_packages() {
    # shellcheck source=/dev/null
    source "$ROOT/scripts/packages.sh"
    local missing=()
    for package in $BUILD_PACKAGES imagemagick libvips-dev pkg-config gcc time python3 python3-png \
        libjpeg-turbo-progs; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" \
            || missing+=("$package")
    done
    if ((${#missing[@]})); then
        log "installing ${missing[*]}"
        apt-get update -qq >&2
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >&2
    fi
}

build() {
    log "building morvane_bench (Release) in $BUILD"
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD" -j"$(nproc)" --target morvane_bench morvane >/dev/null
    log "building the libvips anchor"
    # shellcheck disable=SC2046 # pkg-config's flags are meant to split
    gcc -O2 -o "$SCRATCH/vips_tiles" "$ANCHORS/vips_tiles.c" $(pkg-config --cflags --libs vips)
}

# A real photograph from a Debian wallpaper package, made into the benchmark's pictures.
make_pictures() {
    local pictures=$SCRATCH/pictures
    [[ -f $pictures/done ]] && return
    mkdir -p "$pictures"
    log "making the pictures from a photograph of lomiri-wallpapers-16.04"
    (cd "$SCRATCH" && { apt-get download -qq lomiri-wallpapers-16.04 2>/dev/null \
        || { apt-get update -qq && apt-get download -qq lomiri-wallpapers-16.04; }; })
    dpkg-deb --fsys-tarfile "$SCRATCH"/lomiri-wallpapers-16.04_*.deb \
        | tar -x -O ./usr/share/backgrounds/Dragonfly_by_Bolly.jpg >"$SCRATCH/source.jpg"
    cd "$pictures"
    # 4000 x 3000 = 12 MP, about 2 MB as JPEG.
    $CONVERT "$SCRATCH/source.jpg" -gravity center -crop 4000x3000+0+0 +repage -quality 92 \
        photo-12mp.jpg
    $CONVERT photo-12mp.jpg photo-12mp.png
    # Partly and fully transparent towards the corners.
    $CONVERT photo-12mp.jpg \( -size 4000x3000 radial-gradient:white-black \) -alpha off \
        -compose copy_opacity -composite photo-12mp-rgba.png
    # 24 MP for the grid redraw.
    $CONVERT photo-12mp.jpg -resize 141.42% -quality 92 photo-24mp.jpg
    # 96 MP: the photograph mirrored into 2 x 2, enlarged by the square root of 2, so that
    # it keeps a photograph's texture.
    MAGICK_CONFIGURE_PATH=$ANCHORS $CONVERT photo-12mp.jpg \( +clone -flop \) +append \
        \( +clone -flip \) -append -resize 141.42% photo-96mp.png
    # The same as JPEG, for the cut in bands.
    MAGICK_CONFIGURE_PATH=$ANCHORS $CONVERT photo-96mp.png -quality 92 photo-96mp.jpg
    touch "$pictures/done"
    cd - >/dev/null
}

# Crops of the 96 MP picture at different places, every other one mirrored, half JPEG and half
# PNG: $2 of them of size $6 into the folder $1, $3 to a row of places $4 and $5 pixels apart,
# named by the printf pattern $7; $8 says what they are for the log.
make_crops() {
    local folder=$1 count=$2 per_row=$3 step_x=$4 step_y=$5 size=$6 pattern=$7
    [[ -f $folder/done ]] && return
    rm -rf "$folder"
    mkdir -p "$folder"
    log "making $8"
    local steps=() i x y flop extension
    for ((i = 0; i < count; i++)); do
        x=$((i % per_row * step_x)) y=$((i / per_row * step_y))
        flop=() extension=jpg
        ((i % 2)) && flop=(-flop)
        ((i % 4 >= 2)) && extension=png
        # shellcheck disable=SC2059 # the pattern is the caller's
        steps+=(\( mpr:big -crop "$size+$x+$y" +repage "${flop[@]}" -quality 92
            -write "$folder/$(printf "$pattern" "$i").$extension" +delete \))
    done
    MAGICK_CONFIGURE_PATH=$ANCHORS $CONVERT "$SCRATCH/pictures/photo-96mp.png" -write mpr:big \
        "${steps[@]}" null:
    touch "$folder/done"
}

# Runs the caller's "${command[@]}" under /usr/bin/time after a sync, and sets the caller's wall
# (seconds), rss (peak KB) and cpu (user and system seconds). Fails, showing the command's
# errors, when the command does; $1 names it in the log.
timed() {
    sync
    if ! /usr/bin/time -f '%e %M %U %S' -o "$SCRATCH/time.txt" "${command[@]}" \
        >"$SCRATCH/stdout.txt" 2>"$SCRATCH/stderr.txt"; then
        log "FAILED: $1"
        cat "$SCRATCH/stderr.txt" >&2
        return 1
    fi
    local user system
    read -r wall rss user system <"$SCRATCH/time.txt"
    cpu=$(awk "BEGIN { print $user + $system }")
}

# 40 pictures of 12 MP for the batch.
make_batch_pictures() {
    make_crops "$SCRATCH/batch" 40 8 900 1100 4000x3000 'b%02d' "the 40 pictures of the batch"
}

# 400 pictures of about 1 MP for the window's split of a folder at 100 times the pictures.
make_small_pictures() {
    make_crops "$SCRATCH/small" 400 20 500 380 1200x900 's%03d' "the 400 pictures of about 1 MP"
}

# The folders the window's command splits, named SIZE-COUNT: the first COUNT pictures of the
# batch's 12 MP pictures or of the small ones, linked.
FOLDER_SETS=${FOLDER_SETS:-"12mp-4 12mp-40 1mp-4 1mp-40 1mp-400"}
make_folder_sets() {
    local set source
    for set in $FOLDER_SETS; do
        source=$SCRATCH/small
        [[ $set == 12mp-* ]] && source=$SCRATCH/batch
        rm -rf "$SCRATCH/folders/$set"
        mkdir -p "$SCRATCH/folders/$set"
        find "$source" -maxdepth 1 -type f \( -name '*.jpg' -o -name '*.png' \) | sort \
            | head -n "${set#*-}" | xargs -I{} ln {} "$SCRATCH/folders/$set/"
    done
}

# measure_folder TOOL SET: every picture of the folder SET split 3 x 3, each into a folder beside
# it, by the window's folder command (morvane_bench folder, its question answered Yes) or by the
# batch command, a whole process; appended to folder.tsv.
measure_folder() {
    local tool=$1 set=$2
    local folder=$SCRATCH/folders/$set
    # The tiles' folders of the run before go: a folder there already would be replaced.
    find "$folder" -mindepth 1 -maxdepth 1 -type d -exec rm -rf {} +
    local command=()
    case $tool in
    job) command=("$BUILD/bench/morvane_bench" folder "$folder" 3 3) ;;
    command) command=("$BUILD/morvane" --grid 3x3 --quiet "$folder") ;;
    esac
    local wall rss cpu tiles
    timed "folder $tool $set" || return
    tiles=$(find "$folder" -mindepth 2 -maxdepth 2 -type f \( -name '*.png' -o -name '*.jpg' \) \
        | wc -l)
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$set" "$tool" "$wall" "$rss" "$cpu" "$tiles" \
        >>"$SCRATCH/folder.tsv"
    log "folder $tool $set: ${wall} s, $((rss / 1024)) MB, $tiles tiles"
}

# The window's split of a folder beside the batch command on the same pictures, interleaved, each
# first in every other run, into folder.tsv.
measure_folders() {
    make_batch_pictures
    make_small_pictures
    make_folder_sets
    : >"$SCRATCH/folder.tsv"
    log "the window's split of a folder beside the batch command, interleaved"
    local run set
    for ((run = 1; run <= RUNS; run++)); do
        for set in $FOLDER_SETS; do
            if ((run % 2)); then
                measure_folder job "$set"
                measure_folder command "$set"
            else
                measure_folder command "$set"
                measure_folder job "$set"
            fi
        done
    done
}

# measure_batch TOOL: all 40 pictures split 3 x 3 by one whole command, appended to batch.tsv.
measure_batch() {
    local tool=$1
    local out=$SCRATCH/out
    rm -rf "$out"
    mkdir -p "$out"
    local command=()
    case $tool in
    # A folder of their own, which the batch makes: one that is already there would be skipped.
    morvane) command=("$BUILD/morvane" --grid 3x3 --quiet --folder "$out/tiles" "$SCRATCH/batch") ;;
    morvane-one)
        command=("$BUILD/morvane" --grid 3x3 --quiet --folder "$out/tiles" "$SCRATCH/batch/b02.png")
        ;;
    vips-defaults | vips-fastest)
        local options=""
        [[ $tool == vips-fastest ]] && options="--compression 1 --filter all --threads 2 --load memory"
        # Two at a time, each picture into a folder of its own.
        command=(sh -c "ls '$SCRATCH/batch' | grep -v done | xargs -P 2 -I{} sh -c \
            'mkdir -p \"$out/{}\" && \"$SCRATCH/vips_tiles\" $options \"$SCRATCH/batch/{}\" \"$out/{}\" 3 3'")
        ;;
    imagemagick)
        # One at a time, the README's command line; all pictures are 4000 x 3000.
        command=(sh -c "for f in '$SCRATCH'/batch/*.jpg '$SCRATCH'/batch/*.png; do \
            mkdir -p \"$out/\$(basename \"\$f\")\" && $CONVERT \"\$f\" -crop 3999x3000+0+0 +repage \
            -crop 1333x1000 +repage -background white -alpha remove -alpha off \
            \"$out/\$(basename \"\$f\")/t_%d.png\" || exit 1; done")
        ;;
    esac
    local wall rss cpu tiles
    timed "batch $tool" || return
    tiles=$(find "$out" -type f -name '*.png' -o -type f -name '*.jpg' | wc -l)
    printf '%s\t%s\t%s\t%s\t%s\n' "$tool" "$wall" "$rss" "$cpu" "$tiles" >>"$SCRATCH/batch.tsv"
    log "batch $tool: ${wall} s, $((rss / 1024)) MB, $tiles tiles"
}

# Whether every tile in FOLDER holds JPEG data: a program that ignored the format asked for
# would leave PNG data under JPEG names.
only_jpeg_tiles() {
    local tile
    for tile in "$1"/*.png "$1"/*.jpg; do
        [[ -e $tile ]] || continue
        [[ $(head -c 2 "$tile" | od -An -tx1 | tr -d ' \n') == ffd8 ]] || return 1
    done
}

# measure TOOL PICTURE GRID: one whole-process split, appended to RESULTS.
measure() {
    local tool=$1 picture=$2 grid=$3
    local columns=${grid%x*} rows=${grid#*x}
    local input=$SCRATCH/pictures/$picture out=$SCRATCH/out
    rm -rf "$out"
    local command=()
    local environment=()
    case $tool in
    morvane) command=("$BUILD/bench/morvane_bench" split "$input" "$out" "$columns" "$rows") ;;
    morvane-bands) command=("$BUILD/morvane" --grid "$grid" --quiet --folder "$out" "$input") ;;
    morvane-jpeg)
        command=("$BUILD/morvane" --grid "$grid" --format jpeg --quiet --folder "$out" "$input")
        ;;
    vips-jpeg-defaults)
        mkdir -p "$out"
        command=("$SCRATCH/vips_tiles" --jpeg "$JPEG_QUALITY" "$input" "$out" "$columns" "$rows")
        ;;
    vips-jpeg-fastest)
        mkdir -p "$out"
        command=("$SCRATCH/vips_tiles" --threads 2 --load memory --jpeg "$JPEG_QUALITY" "$input"
            "$out" "$columns" "$rows")
        ;;
    vips-defaults)
        mkdir -p "$out"
        command=("$SCRATCH/vips_tiles" "$input" "$out" "$columns" "$rows")
        ;;
    vips-fastest)
        mkdir -p "$out"
        command=("$SCRATCH/vips_tiles" --compression 1 --filter all --threads 2 --load memory
            "$input" "$out" "$columns" "$rows")
        ;;
    imagemagick)
        mkdir -p "$out"
        local width height
        read -r width height < <($IDENTIFY -ping -format '%w %h\n' "$input" | head -1)
        local tw=$((width / columns)) th=$((height / rows))
        # Debian's policy stops ImageMagick on the 96 MP picture; the anchors' policy relaxes it.
        [[ $picture == *96mp* ]] && environment=(MAGICK_CONFIGURE_PATH="$ANCHORS")
        command=("$CONVERT" "$input" -crop "$((columns * tw))x$((rows * th))+0+0" +repage
            -crop "${tw}x${th}" +repage -background white -alpha remove -alpha off
            "$out/t_%d.png")
        ;;
    esac
    sync
    if ! env "${environment[@]}" /usr/bin/time -f '%e %M %U %S' -o "$SCRATCH/time.txt" "${command[@]}" \
        >"$SCRATCH/stdout.txt" 2>"$SCRATCH/stderr.txt"; then
        log "FAILED: $tool $picture $grid"
        cat "$SCRATCH/stderr.txt" >&2
        return
    fi
    if [[ $tool == *jpeg* ]] && ! only_jpeg_tiles "$out"; then
        log "FAILED: $tool $picture $grid wrote tiles that are not JPEG"
        return
    fi
    local wall rss user system bytes extra
    read -r wall rss user system <"$SCRATCH/time.txt"
    # The tiles only: the batch command also keeps a record in its folder.
    bytes=$(find "$out" -type f \( -name '*.png' -o -name '*.jpg' \) -printf '%s\n' \
        | awk '{ s += $1 } END { print s + 0 }')
    extra=$(grep -o 'decode_ms=.*' "$SCRATCH/stdout.txt" || true)
    if [[ $tool == morvane-bands || $tool == morvane-jpeg ]]; then
        # Two bands of the tile height, 4 bytes a pixel.
        local width height
        read -r width height < <($IDENTIFY -ping -format '%w %h\n' "$input" | head -1)
        extra="bands_mb=$(awk "BEGIN { print 2 * $width * int($height / $rows) * 4 / 1048576 }")"
    fi
    if [[ $tool == *jpeg* ]]; then
        # Lossy tiles: what they weigh beside the picture, and how far they are from its pixels.
        local fidelity
        fidelity=$("$BUILD/bench/morvane_bench" psnr "$input" "$out" "$columns" "$rows" \
            2>"$SCRATCH/stderr.txt") || {
            log "FAILED: psnr of $tool $picture $grid"
            cat "$SCRATCH/stderr.txt" >&2
        }
        extra="${extra:+$extra }picture_bytes=$(stat -c %s "$input") $fidelity"
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$tool" "$picture" "$grid" "$wall" "$rss" \
        "$(awk "BEGIN { print $user + $system }")" "$bytes" "$extra" >>"$RESULTS"
    log "$tool $picture $grid: ${wall} s, $((rss / 1024)) MB, $bytes bytes"
}

# The anchors' check, the splits of every picture, the batch, the zlib sizes and the grid redraw.
measure_png() {
    local pictures=(photo-12mp.jpg photo-12mp.png photo-12mp-rgba.png photo-96mp.png photo-96mp.jpg)
    local grids=(3x3 10x10)
    local anchors=(vips-defaults vips-fastest imagemagick)
    local run picture grid tool

    RESULTS=$SCRATCH/anchors.tsv
    : >"$RESULTS"
    log "checking the anchors against their README"
    for ((run = 1; run <= RUNS; run++)); do
        for picture in photo-12mp.jpg photo-96mp.png; do
            for tool in "${anchors[@]}"; do
                [[ $tool == imagemagick && $picture == *96mp* && $run -gt $IM_BIG_RUNS ]] && continue
                measure "$tool" "$picture" 10x10
            done
        done
    done
    cp "$RESULTS" "$SCRATCH/results.tsv"

    RESULTS=$SCRATCH/results.tsv
    log "splitting, interleaved"
    for ((run = 1; run <= RUNS; run++)); do
        for picture in "${pictures[@]}"; do
            for grid in "${grids[@]}"; do
                for tool in morvane morvane-bands "${anchors[@]}"; do
                    # A minute a run: ImageMagick's 96 MP 10 x 10 runs of the check count here.
                    if [[ $tool == imagemagick && $picture == *96mp* ]]; then
                        [[ $grid == 10x10 || $run -gt $IM_BIG_RUNS ]] && continue
                    fi
                    measure "$tool" "$picture" "$grid"
                done
            done
        done
    done

    log "the batch: 40 pictures of 12 MP, 3 x 3"
    make_batch_pictures
    : >"$SCRATCH/batch.tsv"
    for ((run = 1; run <= RUNS; run++)); do
        for tool in morvane morvane-one vips-defaults vips-fastest imagemagick; do
            [[ $tool == imagemagick && $run -gt $IM_BIG_RUNS ]] && continue
            measure_batch "$tool"
        done
    done

    log "zlib level 6 sizes of the same tiles"
    : >"$SCRATCH/reference.tsv"
    local sizes
    for picture in "${pictures[@]}"; do
        for grid in "${grids[@]}"; do
            sizes=$("$BUILD/bench/morvane_bench" reference "$SCRATCH/pictures/$picture" \
                "${grid%x*}" "${grid#*x}") || log "FAILED: reference $picture $grid"
            printf '%s\t%s\t%s\n' "$picture" "$grid" "$sizes" >>"$SCRATCH/reference.tsv"
        done
    done

    log "grid redraw and paint"
    "$BUILD/bench/morvane_bench" grid "$SCRATCH/pictures/photo-24mp.jpg" 101 >"$SCRATCH/grid.txt"
}

# JPEG pictures cut into JPEG tiles by the batch command and by libvips, beside the batch
# command's PNG tiles of the same pictures, interleaved, into jpeg.tsv.
measure_jpeg() {
    local run picture grid tool
    RESULTS=$SCRATCH/jpeg.tsv
    : >"$RESULTS"
    log "JPEG tiles, interleaved"
    for ((run = 1; run <= RUNS; run++)); do
        for picture in photo-12mp.jpg photo-24mp.jpg; do
            for grid in 3x3 10x10; do
                for tool in morvane-jpeg morvane-bands vips-jpeg-defaults vips-jpeg-fastest; do
                    measure "$tool" "$picture" "$grid"
                done
            done
        done
    done
}

main() {
    local section=${1:-all}
    if [[ $section != all && $section != jpeg && $section != folder ]] || (($# > 1)); then
        echo "usage: bench/run.sh [jpeg | folder]" >&2
        exit 2
    fi
    local load_before
    load_before=$(cut -d' ' -f1-3 /proc/loadavg)
    install_packages
    mkdir -p "$SCRATCH"
    build
    make_pictures

    if [[ $section == jpeg ]]; then
        measure_jpeg
        python3 "$ROOT/bench/report.py" jpeg "$SCRATCH/jpeg.tsv"
    elif [[ $section == folder ]]; then
        measure_folders
        python3 "$ROOT/bench/report.py" folder "$SCRATCH/folder.tsv"
    else
        measure_png
        measure_jpeg
        measure_folders
        python3 "$ROOT/bench/report.py" "$ANCHORS/README.md" "$SCRATCH/anchors.tsv" \
            "$SCRATCH/results.tsv" "$SCRATCH/reference.tsv" "$SCRATCH/grid.txt" \
            "$SCRATCH/batch.tsv" "$SCRATCH/jpeg.tsv" "$SCRATCH/folder.tsv"
    fi
    echo
    echo "Machine: $(nproc) cores, $(free -g | awk '/^Mem:/ { print $2 }') GB; load average" \
        "(1, 5, 15 min) before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)."
}

main "$@"
