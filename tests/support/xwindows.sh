# Shell helpers for the scripts that drive the real program's window.
# Sourced, not run.

# How long a script waits for what it needs (a window, a picture, an event):
# only a hang reaches it, a slow machine never should.
WAIT_LIMIT=90

# Runs COMMAND until it succeeds, trying every tenth of a second for up to
# WAIT_LIMIT seconds; fails when it never does.
# Usage: wait_until COMMAND [ARGUMENT...]
wait_until() {
    for _ in $(seq 1 $((WAIT_LIMIT * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Prints the id of the window titled exactly TITLE that process PID shows,
# waiting up to WAIT_LIMIT seconds for it; fails when none appears.
# Usage: window_of PID TITLE
window_of() {
    for _ in $(seq 1 $((WAIT_LIMIT * 10))); do
        xdotool search --all --pid "$1" --name "^$2\$" 2>/dev/null | head -n 1 | grep . && return 0
        sleep 0.1
    done
    return 1
}

# Whether process PID shows exactly COUNT windows (a busy notice or a box
# counts as one).
# Usage: shows_windows PID COUNT
shows_windows() {
    [ "$(xdotool search --all --onlyvisible --pid "$1" --name '' 2>/dev/null | wc -l)" = "$2" ]
}
