#!/bin/sh
# Identifying 8 LAN devices (VXI-11, qvsim on 127.0.90.11-18, port 111 needs
# root): the window's scan with the network pass against pyvisa with the
# pyvisa-py backend opening the same resources and asking "*IDN?", on the same
# lab; each of 9 rounds times both, one after the other. The scan is also
# timed without the network pass, which leaves its fixed part (the "Scanning"
# window) and so gives the network pass alone, and the window's part is timed
# alone (the notice made and drawn, the windows disabled and enabled again).
# The window is let draw what each step changed before the next is timed.
# Usage: bench/lan_identify.sh [BUILD_DIR]
# Writes the figures to bench/lan_identify.latest.txt as well.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cmake --build "$build" -j2 --target discovery_scan_bench qvsim QvVisa QvTsaLib >/dev/null
{
  echo "$(date -u '+%F %H:%M'), load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  "$build/bin/discovery_scan_bench" --gtest_filter='*EightLanDevicesAgainstPyvisaPy' 2>&1 | grep -v '^\[\|^Note:\|^_XSERV'
} | tee "$here/lan_identify.latest.txt"
