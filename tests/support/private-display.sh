#!/bin/sh
# Runs a command on an Xvfb of its own, so a test that types, clicks or takes
# a picture of the screen never meets another test's windows. Xvfb picks a
# free display number itself. TINDRA_TEST_DISPLAY=shared keeps DISPLAY as it is.
# Usage: private-display.sh COMMAND [ARGUMENT...]
set -eu
[ "${TINDRA_TEST_DISPLAY:-}" = shared ] && exec "$@"
work=$(mktemp -d)
xvfb=""
trap '[ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }; rm -rf "$work"' EXIT INT TERM
# Starts Xvfb and waits up to 90 s for its display number (only a hang takes
# longer; a dead Xvfb ends the wait at once).
start_xvfb() {
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    for _ in $(seq 1 1800); do
        grep -q . "$work/display" 2>/dev/null && return 0
        kill -0 "$xvfb" 2>/dev/null || { wait "$xvfb" 2>/dev/null || true; xvfb=""; return 1; }
        sleep 0.05
    done
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
    return 1
}
# Xvfb now and then fails to build its keyboard map when many start at once:
# that is the start of the display, not anything under test, so it is
# started afresh.
for start in 1 2 3; do
    start_xvfb && break
    echo "Xvfb did not start (start $start of 3):"
    cat "$work/xvfb.log"
    [ "$start" != 3 ] || exit 1
done
number=$(head -n 1 "$work/display")
[ -n "$number" ] || { echo "Xvfb gave no display number"; exit 1; }
DISPLAY=":$number" "$@"
