#!/bin/sh
# Lists the program's .cpp files whose code runs for one split from the window's split button and
# for one split from the batch command, in Markdown for docs/ARCHITECTURE.md. Each run is the real
# program of a coverage build (build-cov) from its start to its end; gcov then tells which files
# ran a function of their own. gcov leaves out the initialisers the compiler makes for objects at
# namespace scope, so a file where only those ran is not listed (a constructor or destructor of
# the file's own that such an object runs would be).
#
# The window is a real X window on Xvfb, driven with xdotool as a person would with the keyboard:
# 3 and 2 typed into the counts, Tab to the split button, Space, the completion box closed with
# Return, then SIGTERM closes the window as the desktop would. No display is needed, but Xvfb,
# xdotool and jq are (installed here when missing). The split must take less than a second, so
# that no progress dialog comes before the completion box: the default picture's does.
#
# Usage: scripts/tracedfiles.sh [PICTURE] (by default a PNG picture of ../shared/corpus)
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
picture="${1:-$top/../shared/corpus/png/basn2c08.png}"
if [ ! -f "$picture" ]; then
    echo "no picture at $picture" >&2
    exit 2
fi

# shellcheck source=packages.sh source-path=SCRIPTDIR disable=SC1091
. "$top/scripts/packages.sh"
# shellcheck disable=SC2086
"$top/scripts/deps.sh" $BUILD_PACKAGES $TRACE_PACKAGES
build="$top/build-cov"
# -O0, so that each line of the source is code of its own that runs or not.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_FLAGS="--coverage -O0" -DCMAKE_EXE_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$build" -j"$(nproc)" --target morvane >/dev/null

work="$(mktemp -d)"
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "tracedfiles: $*" >&2
    for log in "$work"/*.log; do
        [ -s "$log" ] && echo "-- $log:" >&2 && cat "$log" >&2
    done
    exit 1
}

# Polls a command for up to ten seconds.
wait_for() {
    tries=0
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -ge 100 ] && return 1
        sleep 0.1
    done
}

# The program's visible windows, one id a line: those of its class, named after the executable
# (xdotool's --pid also lists the root window).
windows() {
    xdotool search --onlyvisible --classname "^$(basename "$program")\$" 2>/dev/null
}

# Waits until the program shows a window other than $1 and prints its id.
new_window() {
    tries=0
    while [ "$tries" -lt 100 ]; do
        for window in $(windows); do
            if [ "$window" != "${1:-}" ]; then
                echo "$window"
                return 0
            fi
        done
        tries=$((tries + 1))
        sleep 0.1
    done
    return 1
}

# Whether the program's window $1 has closed.
window_gone() {
    ! windows | grep -qx "$1"
}

# Checks that folder $1 holds six tiles, the 3 x 2 split.
six_tiles() {
    [ "$(find "$1" -maxdepth 1 -type f ! -name '.*' | wc -l)" -eq 6 ]
}

# The counters are written when the program ends; a run starts from none.
reset_counters() {
    find "$build" -name '*.gcda' -delete
}

# The program's own sources, not the tests' or the benchmarks', relative to the top folder.
program_sources='^(batch|document|imaging|platform|settings|splitting|texts|ui)/[^/]+\.cpp$'

# The program's .cpp files with a function that ran, relative to the top folder, one a line.
ran_files() {
    files="$(find "$build" -name '*.gcda' -exec gcov --json-format --stdout {} + \
        2>"$work/gcov.log" | jq -r --arg top "$top/" --arg program "$program_sources" '
            .files[]
            | select(.file | startswith($top))
            | .file |= ltrimstr($top)
            | select(.file | test($program))
            | select(any(.functions[]; .execution_count > 0))
            | .file' | sort -u)"
    [ -n "$files" ] || fail "gcov reports no file of the program that ran"
    printf '%s\n' "$files"
}

# Prints the files of standard input as Markdown under the heading $1: their count, then one line
# per folder.
markdown_list() {
    files="$(cat)"
    echo "**$1: $(printf '%s\n' "$files" | grep -c .) files**"
    echo
    printf '%s\n' "$files" | awk -F/ '
        $1 != folder { if (line) print line; folder = $1; line = "- `" $1 "/`: `" $2 "`"; next }
        { line = line ", `" $2 "`" }
        END { if (line) print line }'
}

# The settings file lies beside the executable, and a second copy of the window refuses to run:
# a copy of its own name keeps both to this run.
mkdir "$work/bin" "$work/window" "$work/batch"
program="$work/bin/morvane-traced"
cp "$build/morvane" "$program"
name="$(basename "$picture")"
stem="${name%.*}"
cp "$picture" "$work/window/$name"
cp "$picture" "$work/batch/$name"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids="$pids $!"
wait_for test -s "$work/display" || fail "Xvfb did not start"
DISPLAY=":$(cat "$work/display")"
export DISPLAY
export QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME

reset_counters
cd "$work/window"
"$program" "$name" 2>"$work/window.log" &
window_pid=$!
pids="$pids $window_pid"
main="$(new_window)" || fail "the window did not open"
# The window opens on the column count; the tab order runs on to the row count, then the button.
xdotool windowfocus --sync "$main" key ctrl+a type 3
xdotool key Tab ctrl+a type 2
xdotool key Tab space
done_box="$(new_window "$main")" || fail "no completion box after the split"
xdotool windowfocus --sync "$done_box" key Return
# A progress dialog ignores Return: its 中止 is no default button.
wait_for window_gone "$done_box" || fail "a progress dialog came first: take a smaller picture"
six_tiles "$work/window/$stem" || fail "the window did not write six tiles"
kill -TERM "$window_pid"
wait "$window_pid" || fail "the window ended with $?"
window_files="$(ran_files)"

reset_counters
cd "$work"
"$program" --grid 3x2 batch >"$work/batch.log" 2>&1 || fail "the batch command ended with $?"
six_tiles "$work/batch/$stem" || fail "the batch command did not write six tiles"
batch_files="$(ran_files)"

printf '%s\n' "$window_files" | markdown_list "One split from the split button"
echo
printf '%s\n' "$batch_files" | markdown_list "One split from the batch command"
