# Shell helpers for the scripts that drive the real program's window.
# Sourced, not run.

# Prints the id of the window titled exactly TITLE that process PID shows,
# waiting up to SECONDS for it; fails when none appears.
# Usage: window_of PID TITLE SECONDS
window_of() {
    for _ in $(seq 1 $(($3 * 10))); do
        xdotool search --all --pid "$1" --name "^$2\$" 2>/dev/null | head -n 1 | grep . && return 0
        sleep 0.1
    done
    return 1
}
