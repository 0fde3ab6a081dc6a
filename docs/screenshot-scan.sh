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
"$build/bin/qvsim" --bus "$work/bus" --ready-file "$work/ready" --quiet "$work/lab.json" &
qvsim_pid=$!
for _ in $(seq 1 100); do [ -e "$work/ready" ] && break; sleep 0.1; done

cat >"$work/shoot.sh" <<SHOT
set -eu
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TEMP="$work" QVSIM_BUS="$work/bus" \
  LD_LIBRARY_PATH="$build/lib" "$build/bin/tindra" >"$work/tindra.out" 2>&1 &
echo \$! >"$work/tindra.pid"
win=""
for _ in \$(seq 1 100); do
  win=\$(xdotool search --all --pid "\$(cat $work/tindra.pid)" --name '^Firmware Update\$' 2>/dev/null | head -n 1) && [ -n "\$win" ] && break
  sleep 0.1
done
[ -n "\$win" ] || { echo "no window"; cat "$work/tindra.out"; exit 1; }
sleep 8 # the start-up scan runs 1.5 s after start
eval "\$(xdotool getwindowgeometry --shell "\$win")"
# The device choice sits right of its label in the top row.
xdotool mousemove --sync \$((X + 300)) \$((Y + 30)) click 1
sleep 1
import -window root -crop "\${WIDTH}x\${HEIGHT}+\${X}+\${Y}" +repage "$here/screenshot-scan.png"
kill "\$(cat $work/tindra.pid)" 2>/dev/null || true
SHOT
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" sh "$work/shoot.sh"
echo "kept in $here/screenshot-scan.png"
