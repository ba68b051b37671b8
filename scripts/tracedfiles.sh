#!/bin/sh
# Lists the program's .cpp files on the way to a tile: those whose code runs because of one split
# from the window's split button and one from the batch command, in Markdown for
# docs/ARCHITECTURE.md. Each run is the real program of a coverage build (build-cov) from its
# start to its end; gcov then gives the calls of each function of the program.
#
# The rule, the same for both: a file is listed when one of its functions is called more often in
# the split's run than in a baseline run that does all else but ask for a split, and its count is
# how many of its functions are. The window's baseline opens the window on the same picture,
# waits for it the same way, types the same counts and closes it: starting, loading, the grid
# drawn for the counts and closing fall out; the press of the split button, the split and its
# completion box stay. The batch's baseline is `morvane --help`, start-up
# alone: listing the pictures and planning are as much on the way to a tile as the cut, and a dry
# run or an empty folder as the baseline would take them out. Counting calls, rather than asking
# whether a function ran at all, keeps what the split shares with loading (the file system).
# ui/main.cpp runs alike in both runs, so it is never listed.
#
# gcov leaves out the initialisers the compiler makes for objects at namespace scope, so a file
# where only those run is not listed (a constructor or destructor of the file's own that such an
# object runs would be). Each run has a process namespace of its own (unshare: user namespaces
# must be allowed), so that no count follows what else the machine runs.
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
# shellcheck source=scripts/xwindows.sh source-path=SCRIPTDIR/..
. "$top/scripts/xwindows.sh"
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

# The program's visible windows, one id a line: those of its class, named after the executable
# (xdotool's --pid also lists the root window).
windows() {
    xdotool search --onlyvisible --classname "^$(basename "$program")\$" 2>/dev/null
}

# Waits until the program shows a window other than $1 and prints its id.
new_window() {
    other_window "${1:-}" windows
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

# The calls of each function of the program's own .cpp files since the counters were reset, as
# "file<TAB>function<TAB>calls" lines, into the file $1.
function_calls() {
    find "$build" -name '*.gcda' -exec gcov --json-format --stdout {} + \
        2>"$work/gcov.log" | jq -r --arg top "$top/" --arg program "$program_sources" '
            .files[]
            | select(.file | startswith($top))
            | (.file | ltrimstr($top)) as $file
            | select($file | test($program))
            | .functions[]
            | [$file, .name, .execution_count]
            | @tsv' >"$1"
    grep -q "$(printf '\t')[1-9][0-9]*\$" "$1" \
        || fail "gcov reports no function of the program that ran"
}

# The files with a function called more often in the run whose calls are in $2 than in the
# baseline whose calls are in $1, as "file<TAB>how many such functions" lines, sorted.
more_calls() {
    awk -F '\t' '
        NR == FNR { baseline[$1 FS $2] += $3; next }
        { run[$1 FS $2] += $3 }
        END {
            for (key in run)
                if (run[key] > baseline[key] + 0) {
                    split(key, part, FS)
                    more[part[1]]++
                }
            for (file in more) print file "\t" more[file]
        }' "$1" "$2" | sort
}

# Prints the "file<TAB>count" lines of standard input as Markdown under the heading $1: how many
# files, then an item per folder naming each file with its count, wrapped at 100 columns.
markdown_list() {
    files="$(cat)"
    [ -n "$files" ] || fail "no file has a function the split called more often than the baseline"
    echo "**$1: $(printf '%s\n' "$files" | grep -c .) files**"
    echo
    printf '%s\n' "$files" | awk -F '\t' '
        function flush() { if (line != "") print line }
        {
            slash = index($1, "/")
            folder = substr($1, 1, slash - 1)
            word = "`" substr($1, slash + 1) "` (" $2 ")"
            if (folder != last) {
                flush()
                last = folder
                line = "- `" folder "/`: " word
                next
            }
            line = line ","
            # Room for the comma that may follow the word.
            if (length(line) + 1 + length(word) + 1 > 100) {
                print line
                line = "  " word
            } else
                line = line " " word
        }
        END { flush() }'
}

# The settings file lies beside the executable: a copy keeps it to this run, and each window run
# starts without it.
mkdir "$work/bin" "$work/window" "$work/batch"
program="$work/bin/morvane"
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

# Runs the program in a process namespace of its own: at its start the window counts the copies
# of itself among the running processes, and that count of calls would otherwise follow whatever
# else the machine runs at the time. It replaces the shell that calls it: call it in a subshell.
alone() {
    exec unshare --map-current-user --pid --fork --mount-proc --kill-child "$program" "$@"
}

# Starts the window on the picture, as the run $1, and waits until it has the keyboard.
start_window() {
    reset_counters
    rm -f "$work/bin/Setting.xml"
    alone "$name" 2>"$work/$1.log" &
    window_pid=$!
    pids="$pids $window_pid"
    main="$(new_window)" || fail "the window did not open"
    xdotool windowfocus --sync "$main"
}

# Closes the window as the desktop would and keeps the calls of its run ($1). The signal goes to
# the program, unshare's only child; unshare ends with the program's status.
close_window() {
    kill -TERM "$(cat "/proc/$window_pid/task/$window_pid/children")"
    wait "$window_pid" || fail "the window ended with $?"
    function_calls "$work/$1.calls"
}

# Types 3 and 2 into the counts: the window opens on the column count, and the tab order runs on
# to the row count, then to the button.
type_counts() {
    xdotool key ctrl+a type 3
    xdotool key Tab ctrl+a type 2
}

cd "$work/window"
start_window window-baseline
type_counts
close_window window-baseline

start_window window
type_counts
xdotool key Tab space
done_box="$(new_window "$main")" || fail "no completion box after the split"
xdotool windowfocus --sync "$done_box" key Return
# A progress dialog ignores Return: its 中止 is no default button.
wait_for window_gone "$done_box" || fail "a progress dialog came first: take a smaller picture"
six_tiles "$work/window/$stem" || fail "the window did not write six tiles"
close_window window

cd "$work"
reset_counters
(alone --help) >"$work/batch-baseline.log" 2>&1 || fail "morvane --help ended with $?"
function_calls "$work/batch-baseline.calls"
reset_counters
(alone --grid 3x2 batch) >"$work/batch.log" 2>&1 || fail "the batch command ended with $?"
six_tiles "$work/batch/$stem" || fail "the batch command did not write six tiles"
function_calls "$work/batch.calls"

more_calls "$work/window-baseline.calls" "$work/window.calls" \
    | markdown_list "One split from the split button"
echo
more_calls "$work/batch-baseline.calls" "$work/batch.calls" \
    | markdown_list "One split from the batch command"
