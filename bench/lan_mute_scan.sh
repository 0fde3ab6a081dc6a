#!/bin/sh
# A scan of 16 LAN devices over VXI-11 (qvsim on 127.0.92.1-16, port 111
# needs root) of which 4 take "*IDN?" and never answer: the window's whole
# scan with the network pass against pyvisa-py's plain loop over the same 16
# (open, "*IDN?" with a 3 s time-out, close), both in each of 3 rounds.
# Usage: bench/lan_mute_scan.sh [BUILD_DIR]
# Writes the figures to bench/lan_mute_scan.latest.txt as well.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cmake --build "$build" -j2 --target discovery_scan_bench qvsim QvVisa QvTsaLib >/dev/null
{
  echo "$(date -u '+%F %H:%M'), load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  "$build/bin/discovery_scan_bench" --gtest_filter='*SixteenLanDevicesFourMuteAgainstPyvisaPy' 2>&1 | grep -v '^\[\|^Note:\|^_XSERV'
} | tee "$here/lan_mute_scan.latest.txt"
