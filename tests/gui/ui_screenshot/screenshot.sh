#!/bin/sh
# Runs the real program on a display of its own, keeps a picture of its main
# window, checks what a person would see first (size, blue panel, the empty
# gauge's white box in its place), then closes it with the Close button and
# expects status 17.
# Usage: screenshot.sh TINDRA_BINARY OUTPUT_PNG
set -eu
. "$(dirname "$0")/../../support/xwindows.sh"
tindra=$1
out=$2
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home"
export HOME="$work/home" TEMP="$work" XDG_CONFIG_HOME="$work/home/.config"
unset TMP

"$tindra" >"$work/out.txt" 2>&1 &
pid=$!

win=$(window_of "$pid" 'Firmware Update') ||
    { echo "no window titled 'Firmware Update' appeared"; cat "$work/out.txt"; exit 1; }

eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" = 901 ] && [ "$HEIGHT" = 352 ] || { echo "window is ${WIDTH}x${HEIGHT}, expected 901x352"; exit 1; }

panel_blue="srgb(3,140,195)"
white="srgb(255,255,255)"
pixel() { convert "$out" -format "%[pixel:p{$1,$2}]" info:; }
# One colour all along a strip WIDTHxHEIGHT+X+Y of the picture.
expect_strip() {
    got=$(convert "$out" -crop "$1" +repage -format "%k %[pixel:p{0,0}]" info:)
    [ "$got" = "1 $2" ] || { echo "$3 ($1): $got, expected only $2" > "$work/why"; return 1; }
}
# A picture of the window as the screen shows it now, and what it must show.
# The window paints itself after it appears: the picture is taken again until
# it shows all of it.
picture_is_right() {
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
    # The blue panel behind the labels, left of the logo.
    panel=$(pixel 8 40)
    [ "$panel" = "$panel_blue" ] || { echo "panel at (8,40) is $panel, expected $panel_blue" > "$work/why"; return 1; }
    # The empty gauge, 647 x 16 at (123,208): white along its top, bottom and
    # right edges (at value 0 the bar's toolkit-drawn stub may cover the left
    # one), the blue panel right round it. Border and fill are both white here,
    # so the border's own pixels are left to the gauge's window test.
    expect_strip 647x1+123+208 "$white" "gauge border, top" &&
        expect_strip 647x1+123+223 "$white" "gauge border, bottom" &&
        expect_strip 1x16+769+208 "$white" "gauge border, right" &&
        expect_strip 649x1+122+207 "$panel_blue" "above the gauge" &&
        expect_strip 649x1+122+224 "$panel_blue" "below the gauge" &&
        expect_strip 1x18+122+207 "$panel_blue" "left of the gauge" &&
        expect_strip 1x18+770+207 "$panel_blue" "right of the gauge"
}
wait_until picture_is_right || { cat "$work/why"; exit 1; }
echo "screenshot kept in $out"

# Other tests' windows share the display: make sure ours is the one on top
# where the click lands.
xdotool windowraise "$win"
# Close the way a user does, and the run ends with "no update started".
xdotool mousemove --sync $((X + 558)) $((Y + 282)) click 1
wait_until sh -c "! kill -0 $pid 2>/dev/null" || { echo "the window did not close on its Close button"; exit 1; }
status=0
wait "$pid" || status=$?
[ "$status" = 17 ] || { echo "exit status $status, expected 17"; exit 1; }
