#!/bin/sh
# Identifying 8 LAN devices (VXI-11, qvsim on 127.0.90.11-18, port 111 needs
# root): the reference is pyvisa with the pyvisa-py backend opening each
# resource and asking "*IDN?", in one run, median of 5. The tool's side
# (its scan over the same 8 devices) is still to be added; the window's scan
# of a mixed lab is timed by bench/discovery_scan.sh.
# Usage: bench/lan_identify.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
work=$(mktemp -d /tmp/qvbench-XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
python3 -c '
import json
print(json.dumps({"devices": [{"name": f"lan{i}", "kind": "LAN", "address": f"127.0.90.{10 + i}",
  "model": "XLC2-18", "serial": str(i), "firmware": "1.0.0"} for i in range(1, 9)]}))' > "$work/lab.json"
"$build/bin/qvsim" --quiet --events "$work/events" --ready-file "$work/ready" "$work/lab.json" &
pid=$!
while [ ! -e "$work/ready" ]; do sleep 0.05; done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
/usr/bin/python3 - <<'PY'
import statistics, time, pyvisa
rm = pyvisa.ResourceManager("@py")
def identify_all():
    start = time.perf_counter()
    for i in range(1, 9):
        inst = rm.open_resource(f"TCPIP0::127.0.90.{10 + i}::inst0::INSTR")
        inst.query("*IDN?")
        inst.close()
    return time.perf_counter() - start
t = statistics.median(identify_all() for _ in range(5))
print(f"pyvisa-py, 8 opens + *IDN?        {t * 1000:6.1f} ms  {t * 1000 / 8:5.2f} ms per device  (reference)")
print("tindra scan of the same 8 devices  pending: bench/discovery_scan.sh times a mixed lab (8 USB, 4 LAN, 4 legacy) in the window")
PY
