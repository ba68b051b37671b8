#!/bin/sh
# End to end: the built program in a real X window under Xvfb with openbox, driven with the
# keyboard as a person would. A picture on the command line, counts typed, Enter, the completion
# box dismissed, a second split answered Yes, the window closed with Alt+F4; then the tiles and
# "Setting.xml" are checked. Then the one-copy rule and SIGTERM. Last, tile options chosen with
# Ctrl+T and the keyboard (JPEG tiles, spread, posting order), and the JPEG tiles checked.
#
# Usage: e2e.sh MORVANE_EXECUTABLE PICTURE_227x149.jpg; MORVANE_E2E_SCREENSHOT=file.png keeps a
# screenshot of the window after the first split, MORVANE_E2E_OPTIONS_SCREENSHOT=file.png one of
# the tile options once chosen. Exit 77 (skip) when Xvfb, openbox or xdotool is missing, except under MORVANE_CI=1.
set -u
executable="$1"
picture="$2"

if [ ! -x "$executable" ] || [ ! -f "$picture" ]; then
    echo "FAIL: no program at $executable or no picture at $picture"
    exit 1
fi

missing=""
for tool in Xvfb openbox xdotool xprop; do
    command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
    if [ "${MORVANE_CI:-}" = 1 ]; then
        echo "FAIL: missing$missing (packages xvfb, openbox, xdotool, x11-utils)"
        exit 1
    fi
    echo "SKIP: missing$missing (install xvfb, openbox, xdotool, x11-utils to run this test)"
    exit 77
fi

# shellcheck source=scripts/xwindows.sh source-path=SCRIPTDIR/..
. "$(dirname "$0")/../scripts/xwindows.sh"

work="$(mktemp -d)"
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for log in "$work"/*.log; do
        [ -s "$log" ] && echo "-- $log:" && cat "$log"
    done
    if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null 2>&1; then
        import -window root "$work/failure.png" 2>/dev/null &&
            cp "$work/failure.png" "${TMPDIR:-/tmp}/morvane-e2e-failure.png" &&
            echo "screen at the failure: ${TMPDIR:-/tmp}/morvane-e2e-failure.png"
    fi
    exit 1
}

# The program's settings file lies beside its executable: a copy keeps the real one untouched.
# Its own name keeps the one-copy rule to the copies this test starts.
mkdir -p "$work/bin" "$work/pictures"
program="$work/bin/morvane-e2e"
cp "$executable" "$program"
cp "$picture" "$work/pictures/rose.jpg"
settings="$work/bin/Setting.xml"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids="$pids $!"
wait_for test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=":$(cat "$work/display")"
export DISPLAY
# openbox announces itself on the root window well before it takes windows; the command given
# with --startup runs once it does.
openbox --startup "touch '$work/openbox.ready'" >"$work/openbox.log" 2>&1 &
pids="$pids $!"
wait_for test -e "$work/openbox.ready" || fail "openbox did not start"

export QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME
# Under LeakSanitizer: what the desktop's libraries keep until the process ends is theirs.
printf 'leak:libdbus-1.so\nleak:libfontconfig.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# The visible windows of a process, one id a line. xdotool's own --pid also lists windows
# that carry no process id at all (the window manager's frames).
windows_of() {
    for window in $(xdotool search --onlyvisible --pid "$1" --name '' 2>/dev/null); do
        xprop -id "$window" _NET_WM_PID 2>/dev/null | grep -qx "_NET_WM_PID(CARDINAL) = $1" &&
            echo "$window"
    done
}
# Waits until the process shows a window other than $2 and prints its id.
new_window_of() {
    other_window "${2:-}" windows_of "$1"
}
window_gone() {
    ! windows_of "$1" | grep -qx "$2"
}
# Waits for a process to end and checks its exit code.
ends_with() {
    pid="$1"
    wait_for sh -c "! kill -0 $pid" || fail "process $pid did not end"
    wait "$pid"
    code=$?
    [ "$code" -eq "$2" ] || fail "process $pid ended with $code, expected $2"
}
press() {
    xdotool windowactivate --sync "$1" key --clearmodifiers "$2"
}
# Width and height of a PNG file, from its header.
png_size() {
    od -An -tu1 -j16 -N8 "$1" |
        awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'
}
# The width and height of a JPEG file, from its first frame header.
jpeg_size() {
    at="$(LC_ALL=C grep -obUaP '\xff[\xc0-\xc2]' "$1" | head -n 1 | cut -d: -f1)"
    od -An -tu1 -j$((at + 5)) -N4 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $1 * 256 + $2 }'
}
# The quantisation tables of a JPEG file, every table segment's content in turn.
jpeg_tables() {
    for at in $(LC_ALL=C grep -obUaP '\xff\xdb' "$1" | cut -d: -f1); do
        length="$(od -An -tu1 -j$((at + 2)) -N2 "$1" | awk '{ print $1 * 256 + $2 }')"
        dd if="$1" bs=1 skip=$((at + 4)) count=$((length - 2)) 2>/dev/null
    done
}
# Answers Yes to the question before a folder is used again, then dismisses the completion box,
# both shown by process $1 over the window $main.
yes_then_done() {
    question="$(new_window_of "$1" "$main")" || fail "no question before overwriting"
    press "$question" Return
    wait_for window_gone "$1" "$question" || fail "the question did not close"
    done_box="$(new_window_of "$1" "$main")" || fail "no completion box after Yes"
    press "$done_box" Return
    wait_for window_gone "$1" "$done_box" || fail "the completion box did not close"
}
expect_settings() {
    printf '<?xml version="1.0" encoding="utf-8"?>\r\n<division>\r\n\t<width>%s</width>\r\n\t<height>%s</height>\r\n</division>' \
        "$1" "$2" >"$work/expected.xml"
    cmp -s "$work/expected.xml" "$settings" || fail "Setting.xml is not the file for $1 and $2"
}

echo "== A picture on the command line, 3 x 2 typed, Enter"
cd "$work/pictures" || exit 1
"$program" "$work/pictures/rose.jpg" 2>"$work/first.log" &
first=$!
pids="$pids $first"
main="$(new_window_of "$first")" || fail "the main window did not open"
title="$(xdotool getwindowname "$main")"
[ "$title" = "Morvane" ] || fail "the window's title is \"$title\", not Morvane"
# The window opens on the column count.
xdotool windowactivate --sync "$main"
xdotool key --clearmodifiers ctrl+a type 3
xdotool key Tab ctrl+a type 2
xdotool key Return
done_box="$(new_window_of "$first" "$main")" || fail "no completion box after Enter"
press "$done_box" Return
wait_for window_gone "$first" "$done_box" || fail "the completion box did not close"
if [ -n "${MORVANE_E2E_SCREENSHOT:-}" ]; then
    sleep 0.5
    import -window "$main" "$MORVANE_E2E_SCREENSHOT"
fi
for number in 1 2 3 4 5 6; do
    tile="$work/pictures/rose/rose_$number.jpg"
    [ -f "$tile" ] || fail "tile $tile is missing"
    [ "$(png_size "$tile")" = "75x74" ] || fail "tile $tile is not 75 x 74 PNG data"
done
[ ! -e "$work/pictures/rose/rose_7.jpg" ] || fail "more than six tiles"

echo "== 2 x 2 into the same folder: the question, Yes"
# The focus is back in the row count: type 2 there, then in the column count.
xdotool windowactivate --sync "$main"
xdotool key --clearmodifiers ctrl+a type 2
xdotool key shift+Tab ctrl+a type 2
xdotool key Return
question="$(new_window_of "$first" "$main")" || fail "no question before overwriting"
press "$question" Return
wait_for window_gone "$first" "$question" || fail "the question did not close"
done_box="$(new_window_of "$first" "$main")" || fail "no completion box after Yes"
press "$done_box" Return
wait_for window_gone "$first" "$done_box" || fail "the completion box did not close"
for number in 1 2 3 4; do
    [ "$(png_size "$work/pictures/rose/rose_$number.jpg")" = "113x74" ] ||
        fail "tile $number of the second split is not 113 x 74"
done
[ ! -e "$work/pictures/rose/rose_5.jpg" ] || fail "the earlier tiles were not removed"

echo "== Alt+F4 closes the window and writes the counts"
press "$main" alt+F4
ends_with "$first" 0
expect_settings 2 2

echo "== A second copy is refused and reads and writes nothing"
"$program" 2>"$work/running.log" &
running=$!
pids="$pids $running"
main="$(new_window_of "$running")" || fail "the main window did not open"
rm "$settings"
"$program" "$work/pictures/rose.jpg" 2>"$work/second.log" &
second=$!
pids="$pids $second"
refusal="$(new_window_of "$second")" || fail "the second copy showed no message"
press "$refusal" Return
ends_with "$second" 0
[ ! -e "$settings" ] || fail "the refused copy wrote the settings"
[ ! -e "$work/pictures/rose/rose_5.jpg" ] || fail "the refused copy split"

echo "== SIGTERM closes the running copy the same way"
kill -TERM "$running"
ends_with "$running" 0
expect_settings 2 2

echo "== 3 x 2 typed; Ctrl+T: JPEG, spread, posting order; Enter, Yes"
"$program" "$work/pictures/rose.jpg" 2>"$work/options.log" &
options=$!
pids="$pids $options"
main="$(new_window_of "$options")" || fail "the main window did not open"
xdotool windowactivate --sync "$main"
xdotool key --clearmodifiers ctrl+a type 3
xdotool key Tab ctrl+a type 2
xdotool key ctrl+t
dialog="$(new_window_of "$options" "$main")" || fail "Ctrl+T showed no tile options"
# Each choice by its label's mnemonic: the format's list (the window's own, PNG, JPEG), the
# edges' (drop, spread), the order's (rows, columns, posting).
xdotool windowactivate --sync "$dialog"
xdotool key --clearmodifiers alt+f Down Down alt+e Down alt+o Down Down
if [ -n "${MORVANE_E2E_OPTIONS_SCREENSHOT:-}" ]; then
    sleep 0.5
    import -window "$dialog" "$MORVANE_E2E_OPTIONS_SCREENSHOT"
fi
xdotool key --clearmodifiers Return
wait_for window_gone "$options" "$dialog" || fail "the tile options did not close"
press "$main" Return
yes_then_done "$options"
# Numbered from the bottom right; spread, so the tiles take every pixel of 227 x 149.
jpeg_tables "$work/pictures/rose.jpg" >"$work/tables.picture"
number=1
for size in 76x75 76x75 75x75 76x74 76x74 75x74; do
    tile="$work/pictures/rose/rose_$number.jpg"
    [ "$(head -c 3 "$tile" | od -An -tx1 | tr -d ' ')" = ffd8ff ] || fail "$tile is not JPEG data"
    [ "$(jpeg_size "$tile")" = "$size" ] || fail "$tile is $(jpeg_size "$tile"), not $size"
    jpeg_tables "$tile" >"$work/tables.tile"
    cmp -s "$work/tables.picture" "$work/tables.tile" ||
        fail "$tile does not keep the picture's quantisation tables"
    number=$((number + 1))
done
[ ! -e "$work/pictures/rose/rose_7.jpg" ] || fail "more than six tiles"
press "$main" alt+F4
ends_with "$options" 0
[ -s "$work/bin/TileOptions.json" ] || fail "the tile options were not kept"

echo "PASS"
