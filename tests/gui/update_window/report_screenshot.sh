#!/bin/sh
# Runs the real program on a display of its own against a one-device lab
# (127.0.71.0/24 range, a USB sensor on its own bus), updates the device the
# way a user does (the start-up scan selects it, the firmware path is typed,
# "Update" is clicked) and keeps a picture of the report box.
# Usage: report_screenshot.sh BUILD_DIR OUTPUT_PNG
set -eu
. "$(dirname "$0")/../../support/xwindows.sh"
build=$1
out=$2
work=$(mktemp -d)
pid=""
sim=""
trap 'for p in $pid $sim; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home/.config" "$work/bus"
export HOME="$work/home" TEMP="$work" XDG_CONFIG_HOME="$work/home/.config" QVSIM_BUS="$work/bus"
export LD_LIBRARY_PATH="$build/lib"
unset TMP
# The device takes the image at once and flashes it in a second: the picture
# is of the box, not of a slow device.
cat > "$work/lab.json" <<LAB
{"devices":[{"name":"shot","kind":"USB","resource":"USB0::0x3E71::0x0123::710099::INSTR",
 "model":"XLD-33","serial":"710099","firmware":"1.0.0","transfer_rate_bytes_per_s":0,"flash_time_ms":1000}]}
LAB
"$build/bin/qvsim" --quiet --bus "$work/bus" --events "$work/events" --ready-file "$work/ready" "$work/lab.json" &
sim=$!
"$build/bin/qvfwgen" --models XLD-33 --version 1.1.0 "$work/XLD-x_1.1.0.qvu"
wait_until test -e "$work/ready" || { echo "the lab did not start"; exit 1; }

"$build/bin/tindra" >"$work/out.txt" 2>&1 &
pid=$!
win=$(window_of "$pid" 'Firmware Update') || { echo "no main window appeared"; cat "$work/out.txt"; exit 1; }
# The start-up scan (1.5 s) lists the device and selects it, the only one. It
# has asked the device once its connection closed, and it is over once its
# busy notice has gone and the main window is the only one shown again.
wait_until grep -q '"event":"connection_closed"' "$work/events" || { echo "the start-up scan asked nothing"; exit 1; }
wait_until shows_windows "$pid" 1 || { echo "the start-up scan did not end"; exit 1; }
xdotool windowraise "$win"
eval "$(xdotool getwindowgeometry --shell "$win")"
# The firmware box and the "Update" button, where the layout puts them
# (the button sits left of the gauge, below the box).
xdotool mousemove --sync $((X + 490)) $((Y + 175)) click 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "$work/XLD-x_1.1.0.qvu"
xdotool mousemove --sync $((X + 60)) $((Y + 216)) click 1

box=$(window_of "$pid" 'Firmware Update Status') || { echo "no report box appeared"; cat "$work/out.txt"; exit 1; }
xdotool windowraise "$box"
# The box paints itself after it appears: the picture is kept once it shows
# more than the one colour of an empty window.
box_painted() {
    import -window "$box" "$out" && [ "$(convert "$out" -format %k info:)" -gt 2 ]
}
wait_until box_painted || { echo "the report box was never drawn"; exit 1; }
echo "report box kept in $out"
opened() { grep -c '"event":"connection_opened"' "$work/events" || true; }
opened_by_the_update=$(opened)
# OK at the foot of the box, then the main window's Close button: clicks,
# since the toolkit ignores keys sent to a window directly.
eval "$(xdotool getwindowgeometry --shell "$box" | sed 's/^/BOX_/')"
xdotool mousemove --sync $((BOX_X + BOX_WIDTH / 2)) $((BOX_Y + BOX_HEIGHT - 15)) click 1
box_gone() { ! xdotool search --all --pid "$pid" --name '^Firmware Update Status$' >/dev/null 2>&1; }
wait_until box_gone || { echo "the report box did not close on OK"; exit 1; }
# The rescan 1.5 s after the update holds the window while it runs: Close is
# clicked once it has asked the device (a connection of its own) and its busy
# notice has gone again.
rescan_asked() { [ "$(opened)" -gt "$opened_by_the_update" ]; }
wait_until rescan_asked || { echo "no rescan after the update"; exit 1; }
wait_until shows_windows "$pid" 1 || { echo "the rescan after the update did not end"; exit 1; }
xdotool mousemove --sync $((X + 558)) $((Y + 288)) click 1
wait_until sh -c "! kill -0 $pid 2>/dev/null" || { echo "the window did not close on its Close button"; exit 1; }
wait "$pid" 2>/dev/null || true
