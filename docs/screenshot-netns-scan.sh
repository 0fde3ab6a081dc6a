#!/bin/sh
# Makes docs/screenshot-netns-scan.png: the window's scan with "Including VISA
# network devices" ticked on the namespace test network of tests/simlab/netns
# (needs root), the device list opened. It is that test's last step, shot.
# Usage: docs/screenshot-netns-scan.sh [BUILD_DIR]   (needs ImageMagick)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
cmake --build "$build" -j2 --target qvsim qvfwgen visa_find QvVisa QvTsaLib TindraVisa discovery_netns_window >/dev/null
QV_NETNS_SCREENSHOT="$here/screenshot-netns-scan.png" "$here/../tests/simlab/netns/netns_discovery_test.sh" \
  "$build/bin/qvsim" "$build/bin/visa_find" "$build/lib/libQvVisa.so" "$build/lib/libtindra-visa.so" \
  "$build/bin/discovery_netns_window" "$build/bin/qvfwgen"
echo "kept in $here/screenshot-netns-scan.png"
