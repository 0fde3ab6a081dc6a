#!/bin/sh
# Identifying 8 USB instruments through the kernel's usbtmc driver, the nodes
# made by qvsim-usbtmc under umockdev, with our libtindra-visa.so alone (no lab
# VISA, no vendor VISA): the tool's scan (`tindra --list`, the window's scan
# without a window, the whole run from start to end) against pyvisa loading
# the same library and doing the same opens and "*IDN?" queries in a loop
# (the loop alone, and its whole run with the interpreter's start-up and
# pyvisa's import). 9 rounds side by side, medians.
# Usage: bench/usbtmc_identify.sh [BUILD_DIR]
# Writes the figures to bench/usbtmc_identify.latest.txt as well.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
cmake --build "$build" -j2 --target tindra qvsim qvsim-usbtmc TindraVisa >/dev/null
work=$(mktemp -d /tmp/usbtmc-identify-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lib" "$work/home"
cp "$build/lib/libtindra-visa.so" "$work/lib/"
python3 - "$work/lab.json" <<'EOF'
import json, sys
devices = [{"name": "usb%d" % i, "kind": "USB", "resource": "USB0::0x3E71::0x01%d::6931%d::INSTR" % (10 + i, 10 + i),
            "model": "XLD-33", "serial": "6931%d" % (10 + i), "firmware": "1.0.0"} for i in range(1, 9)]
json.dump({"devices": devices}, open(sys.argv[1], "w"))
EOF
cat >"$work/rounds.py" <<'EOF'
import json, os, statistics, subprocess, sys, time
tindra, library, lab = sys.argv[1:4]
resources = [d["resource"] for d in json.load(open(lab))["devices"]]
loop = """
import sys, time, pyvisa
rm = pyvisa.ResourceManager(sys.argv[1])
start = time.perf_counter()
for resource in sys.argv[2:]:
    inst = rm.open_resource(resource)
    inst.query("*IDN?")
    inst.close()
print((time.perf_counter() - start) * 1000)
"""
tool, whole, alone = [], [], []
for round in range(9):
    start = time.perf_counter()
    listed = subprocess.run([tindra, "--list"], capture_output=True, text=True)
    tool.append((time.perf_counter() - start) * 1000)
    found = sum(1 for r in resources if r in listed.stdout)
    if found != 8:
        sys.exit("the tool listed %d of 8: %s %s" % (found, listed.stdout, listed.stderr))
    start = time.perf_counter()
    out = subprocess.run([sys.executable, "-c", loop, library] + resources, capture_output=True, text=True,
                         check=True).stdout
    whole.append((time.perf_counter() - start) * 1000)
    alone.append(float(out))
t, w, a = statistics.median(tool), statistics.median(whole), statistics.median(alone)
print("8 USB instruments over the kernel's usbtmc interface, 9 rounds, medians:")
print("  tindra --list (whole run): %.1f ms" % t)
print("  pyvisa with libtindra-visa.so, whole run (interpreter, import, loop): %.1f ms = tool %.2f x" % (w, t / w))
print("  pyvisa's loop alone (8 opens, *IDN?, closes): %.1f ms, %.2f ms per device" % (a, a / 8))
EOF
{
  echo "$(date -u '+%F %H:%M'), load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  env -u QVSIM_BUS HOME="$work/home" LD_LIBRARY_PATH="$work/lib" \
    "$build/bin/qvsim-usbtmc" --lab "$work/lab.json" -- \
    /usr/bin/python3 "$work/rounds.py" "$build/bin/tindra" "$work/lib/libtindra-visa.so" "$work/lab.json"
} | tee "$here/usbtmc_identify.latest.txt"
