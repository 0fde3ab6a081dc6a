#!/bin/sh
# Cost of one "*IDN?" query against a qvsim LAN device on 127.0.90.2, over
# VXI-11 with pyvisa-py, with libQvVisa.so (through pyvisa's own library
# backend) and with lxi-tools ("lxi benchmark"), over the raw socket, and
# over HiSLIP, VXI-11 and the raw socket side by side with libQvVisa.so.
# Needs port 111 (root). Usage: bench/vxi11_query.sh [BUILD_DIR] [QVSIM]
# Writes the figures to bench/vxi11_query.latest.txt as well.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
qvsim=${2:-$build/bin/qvsim}
work=$(mktemp -d /tmp/qvbench-XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cat > "$work/lab.json" <<LAB
{"devices":[{"name":"bench","kind":"LAN","address":"127.0.90.2","model":"XLD-33",
 "serial":"1","firmware":"1.0.0","transfer_rate_bytes_per_s":0,"hislip":true}]}
LAB
"$qvsim" --quiet --events "$work/events" --ready-file "$work/ready" "$work/lab.json" &
pid=$!
while [ ! -e "$work/ready" ]; do sleep 0.05; done
{
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores (figures are per query, lower is better)"
/usr/bin/python3 - "$build/lib/libQvVisa.so" <<'PY'
import sys, time, pyvisa
N = 200
def bench(label, backend, resource, **kw):
    rm = pyvisa.ResourceManager(backend)
    inst = rm.open_resource(resource, **kw)
    inst.query("*IDN?")
    t0 = time.perf_counter()
    for _ in range(N):
        inst.query("*IDN?")
    ms = (time.perf_counter() - t0) * 1000 / N
    print(f"{label:38s} {ms:8.3f} ms per query  ({1000/ms:7.0f}/s)")
    inst.close()
    rm.close()
bench("VXI-11, pyvisa-py", "@py", "TCPIP0::127.0.90.2::inst0::INSTR")
bench("VXI-11, libQvVisa.so (pyvisa)", sys.argv[1], "TCPIP0::127.0.90.2::inst0::INSTR")
bench("raw socket, pyvisa-py", "@py", "TCPIP0::127.0.90.2::5025::SOCKET", read_termination="\n")
bench("HiSLIP, libQvVisa.so (pyvisa)", sys.argv[1], "TCPIP0::127.0.90.2::hislip0::INSTR")
bench("raw socket, libQvVisa.so (pyvisa)", sys.argv[1], "TCPIP0::127.0.90.2::5025::SOCKET", read_termination="\n")
PY
if command -v lxi >/dev/null; then
  printf 'lxi benchmark (VXI-11, 100 requests): '
  lxi benchmark -a 127.0.90.2 -c 100 2>&1 | sed -n 's/.*Result: //p'
  echo
fi
} | tee "$here/vxi11_query.latest.txt"
