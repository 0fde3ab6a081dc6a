#!/bin/sh
# Identifying 8 USB instruments on the lab's bus: the window's whole scan
# against pyvisa loading libQvVisa.so itself (its own backend) and doing the
# same opens and "*IDN?" queries; each of 9 rounds times both, the tool's
# identification alone and the window's part alone (the "Scanning" notice made
# and drawn, the windows disabled and enabled again, no device asked).
# Usage: bench/usb_identify.sh [BUILD_DIR]
# Writes the figures to bench/usb_identify.latest.txt as well.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cmake --build "$build" -j2 --target discovery_scan_bench qvsim QvVisa QvTsaLib >/dev/null
{
  echo "$(date -u '+%F %H:%M'), load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  "$build/bin/discovery_scan_bench" --gtest_filter='*EightUsbDevicesAgainstPyvisa' 2>&1 | grep -v '^\[\|^Note:\|^_XSERV'
} | tee "$here/usb_identify.latest.txt"
