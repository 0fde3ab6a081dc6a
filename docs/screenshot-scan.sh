#!/bin/sh
# Makes docs/screenshot-scan.png: the window after its start-up scan of the
# demo lab, with the device list opened. The demo lab is moved to
# 127.0.69.5x so it never meets a demo lab that is running already.
# Usage: docs/screenshot-scan.sh [BUILD_DIR]   (needs Xvfb, xdotool, ImageMagick)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cmake --build "$build" -j2 --target tindra qvsim QvVisa QvTsaLib >/dev/null

work=$(mktemp -d /tmp/tindra-shot-XXXXXX)
qvsim_pid=""
trap '[ -z "$qvsim_pid" ] || kill "$qvsim_pid" 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home/.config" "$work/bus"
sed 's/127\.0\.50\.\([0-9]\)/127.0.69.5\1/g' "$here/../simlab/demo/lab.json" >"$work/lab.json"
. "$here/../tests/support/xwindows.sh"
"$build/bin/qvsim" --bus "$work/bus" --events "$work/events" --ready-file "$work/ready" --quiet "$work/lab.json" &
qvsim_pid=$!
wait_until test -e "$work/ready" || { echo "the lab did not start"; exit 1; }

cat >"$work/shoot.sh" <<SHOT
set -eu
. "$here/../tests/support/xwindows.sh"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TEMP="$work" QVSIM_BUS="$work/bus" \
  LD_LIBRARY_PATH="$build/lib" "$build/bin/tindra" >"$work/tindra.out" 2>&1 &
pid=\$!
win=\$(window_of "\$pid" 'Firmware Update') || { echo "no window"; cat "$work/tindra.out"; exit 1; }
# The start-up scan (1.5 s after start) has begun once it asked a device,
# and it is over once its notice has gone again.
wait_until grep -q '"event":"connection_closed"' "$work/events" || { echo "the start-up scan asked nothing"; exit 1; }
wait_until shows_windows "\$pid" 1 || { echo "the start-up scan did not end"; exit 1; }
eval "\$(xdotool getwindowgeometry --shell "\$win")"
screen() { import -window root -crop "\${WIDTH}x\${HEIGHT}+\${X}+\${Y}" +repage "\$1"; }
screen "$work/before.ppm"
# The device choice sits right of its label in the top row. The picture is
# kept once the opened list has changed the screen and is fully drawn (two
# looks in a row alike).
xdotool mousemove --sync \$((X + 300)) \$((Y + 30)) click 1
list_drawn() {
  screen "$work/now.ppm"
  ! cmp -s "$work/now.ppm" "$work/before.ppm" && cmp -s "$work/now.ppm" "$work/last.ppm" && return 0
  cp "$work/now.ppm" "$work/last.ppm"
  return 1
}
wait_until list_drawn || { echo "the device list did not open"; exit 1; }
convert "$work/now.ppm" "$here/screenshot-scan.png"
kill "\$pid" 2>/dev/null || true
SHOT
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" sh "$work/shoot.sh"
echo "kept in $here/screenshot-scan.png"
