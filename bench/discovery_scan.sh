#!/bin/sh
# How long a full device scan of the window takes: 8 USB instruments, 4
# network instruments found by the network pass (VXI-11) and 4 legacy
# sensors, all answering at once, on loopback 127.0.69.0/24 (port 111 for
# VXI-11 needs root). Prints the median over 10 scans and the cost per device.
# Usage: bench/discovery_scan.sh [BUILD_DIR]
# Writes the figures to bench/discovery_scan.latest.txt as well.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cmake --build "$build" -j2 --target discovery_scan_bench qvsim QvVisa QvTsaLib >/dev/null
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$build/bin/discovery_scan_bench" --gtest_filter="*FullScanOfSixteenDevices" 2>&1 \
  | grep -v '^\[\|^Note:\|^_XSERV' | tee "$here/discovery_scan.latest.txt"
