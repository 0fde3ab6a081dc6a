#!/bin/sh
# Every figure of bench/README.md in one run, each beside its reference.
# Usage: bench/run-all.sh [BUILD_DIR]   (a Release build gives the figures of
# the table; VXI-11 rows need port 111, i.e. root). Writes bench/run-all.latest.txt.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cmake --build "$build" -j2 --target tindra qvsim qvfwgen QvVisa QvTsaLib TindraVisa qvsim-usbtmc discovery_scan_bench >/dev/null
{
  echo "== $(date -u '+%F %H:%M') $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "== silent update: CPU and peak memory";   "$here/silent_update.sh" "$build" all
  echo "== viWrite of 64 MiB";                    "$here/visa_write.sh" "$build"
  echo "== identifying 8 LAN devices";            "$here/lan_identify.sh" "$build"
  echo "== a scan with 4 mute LAN devices";       "$here/lan_mute_scan.sh" "$build"
  echo "== identifying 8 USB devices";            "$here/usb_identify.sh" "$build"
  echo "== 8 USB devices through usbtmc nodes";   "$here/usbtmc_identify.sh" "$build"
  echo "== start-up to first device traffic";     "$here/startup.sh" "$build"
  echo "== 16 parallel silent updates";           "$here/silent_parallel.sh" "$build"
  echo "== LAN discovery in network namespaces";  "$here/lan_discovery.sh" "$build"
  echo "== the inventory of 64 LAN instruments";  "$here/fleet_inventory.sh" "$build"
} 2>&1 | tee "$here/run-all.latest.txt"
