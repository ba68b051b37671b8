# shellcheck shell=sh
# Waiting on the program's windows under Xvfb, for the scripts that drive it with xdotool
# (tests/e2e.sh, scripts/tracedfiles.sh). Sourced, POSIX sh.

# Polls a command for up to ten seconds.
wait_for() {
    tries=0
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -ge 100 ] && return 1
        sleep 0.1
    done
}

# Waits up to ten seconds until the command after $1 lists a window other than $1 (one id a
# line), and prints its id.
other_window() {
    skip=$1
    shift
    tries=0
    while [ "$tries" -lt 100 ]; do
        for window in $("$@"); do
            if [ "$window" != "$skip" ]; then
                echo "$window"
                return 0
            fi
        done
        tries=$((tries + 1))
        sleep 0.1
    done
    return 1
}
