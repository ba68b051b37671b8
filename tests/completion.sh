#!/bin/bash
# The bash completion: options, their values, and pictures and folders for paths; with the
# program too, every option its help tells of.
# Usage: completion.sh morvane.bash-completion [morvane]
set -u
source "$1"
# The options the help tells of, each at the start of its line.
told=
if (($# > 1)); then
    told=$("$2" --help | sed -n 's/^  \(--[a-z-]*\).*/\1/p' | LC_ALL=C sort)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir shoot 'two words'
touch a.png B.JPG c.jpeg d.Bmp notes.txt shoot.png.txt ./-dash.png

failures=0
# expect WORDS... : REPLIES...: completing the last of WORDS gives exactly REPLIES, in any order.
expect()
{
    local words=() wanted=()
    while [[ $1 != : ]]; do
        words+=("$1")
        shift
    done
    shift
    wanted=("$@")
    COMP_WORDS=(morvane "${words[@]}")
    COMP_CWORD=${#words[@]}
    COMPREPLY=()
    _morvane
    local got want
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
    want=$(printf '%s\n' "${wanted[@]}" | LC_ALL=C sort)
    if [[ $got != "$want" ]]; then
        echo "FAIL: morvane ${words[*]}: got [${got//$'\n'/ }], want [${want//$'\n'/ }]"
        failures=$((failures + 1))
    fi
}

expect --fo : --folder --format
expect --e : --edges
expect --format '' : png jpeg same
expect --format = : png jpeg same
expect --format = j : jpeg
expect --edges s : spread
expect --order = p : posting
expect --folder '' : shoot 'two words'
expect --join t : 'two words'
expect --output s : shoot shoot.png.txt
expect --grid 3x2 '' : a.png B.JPG c.jpeg d.Bmp -dash.png shoot 'two words'
expect --grid '' :
expect --name '' :
expect --grid 3x2 --sh : --shard
expect --shard '' :
expect --grid 3x2 --q : --quality --quiet
expect --grid 3x2 -- - : -dash.png
expect --grid 3x2 -- --format '' : a.png B.JPG c.jpeg d.Bmp -dash.png shoot 'two words'

if (($# > 1)); then
    COMP_WORDS=(morvane -)
    COMP_CWORD=1
    COMPREPLY=()
    _morvane
    offered=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
    if [[ -z $told || $offered != "$told" ]]; then
        echo "FAIL: the help tells of [${told//$'\n'/ }], the completion offers [${offered//$'\n'/ }]"
        failures=$((failures + 1))
    fi
fi

if ((failures > 0)); then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
