#!/bin/sh
# Runs a command on an Xvfb of its own, so a test that types, clicks or takes
# a picture of the screen never meets another test's windows. Xvfb picks a
# free display number itself. TINDRA_TEST_DISPLAY=shared keeps DISPLAY as it is.
# Usage: private-display.sh COMMAND [ARGUMENT...]
set -eu
[ "${TINDRA_TEST_DISPLAY:-}" = shared ] && exec "$@"
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM
# Up to 90 s: only a hang takes longer (a dead Xvfb ends the wait at once).
for _ in $(seq 1 1800); do
    grep -q . "$work/display" 2>/dev/null && break
    kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
    sleep 0.05
done
number=$(head -n 1 "$work/display")
[ -n "$number" ] || { echo "Xvfb gave no display number"; exit 1; }
DISPLAY=":$number" "$@"
