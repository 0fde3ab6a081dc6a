#!/bin/sh
# CPU time against wall time of the tool's device waits (target: CPU under 2 %
# of wall): the 3 s wait for an answer that never comes and a wait for an
# answer that comes after 1 s, over the raw socket and VISA, against qvsim on
# 127.0.90.60/61. Usage: bench/io_wait_cpu.sh [BUILD_DIR]
# Writes the figures to bench/io_wait_cpu.latest.txt as well.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cmake --build "$build" -j2 --target io_wait_bench qvsim QvVisa >/dev/null
work=$(mktemp -d /tmp/tindra-bench-XXXXXX)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cat > "$work/lab.json" <<LAB
{"devices":[
 {"name":"mute","kind":"LAN","address":"127.0.90.60","model":"XLD-33","serial":"900060","firmware":"1.0.0",
  "no_status_report":true},
 {"name":"slow","kind":"LAN","address":"127.0.90.61","model":"XLD-33","serial":"900061","firmware":"1.0.0",
  "answer_delay_ms":1000},
 {"name":"slowusb","kind":"USB","resource":"USB0::0x3E71::0x0123::900062::INSTR","model":"XLD-33",
  "serial":"900062","firmware":"1.0.0","answer_delay_ms":1000}
]}
LAB
"$build/bin/qvsim" --quiet --bus "$work/bus" --events "$work/events" --ready-file "$work/ready" "$work/lab.json" &
pid=$!
while [ ! -e "$work/ready" ]; do sleep 0.05; done
QVSIM_BUS=$work/bus LD_LIBRARY_PATH=$build/lib "$build/bin/io_wait_bench" | tee "$here/io_wait_cpu.latest.txt"
