#!/bin/sh
# A whole silent update of a simulated USB sensor (XLD family: 10 s ready
# time) by the real tindra binary, measured from outside:
#   cpu:    CPU time of the tindra process (user + system) against its wall
#           time, for an ordinary image (target: under 2 %);
#   memory: peak resident memory for a 16 MiB and a 256 MiB image against
#           the same run with a tiny image (target: image held once, peak
#           under 1.2 x file size above that baseline).
# Usage: bench/silent_update.sh BUILD_DIR [cpu|memory|all]
# Measured with a display, as the figures before silent runs could do
# without one: without a display the script runs itself again on an Xvfb of
# its own, once that display takes clients.
set -eu
if [ -z "${DISPLAY:-}" ]; then
  exec "$(dirname "$0")/../tests/support/private-display.sh" "$0" "$@"
fi
build=${1:?usage: $0 BUILD_DIR [cpu|memory|all]}
what=${2:-all}
work=$(mktemp -d /tmp/tindra-bench-XXXXXX)
pid=""
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cat > "$work/lab.json" <<LAB
{"devices":[
 {"name":"cpu","kind":"USB","resource":"USB0::0x3E71::0x0123::900001::INSTR","model":"XLD-33","serial":"1","firmware":"1.0.0"},
 {"name":"small","kind":"USB","resource":"USB0::0x3E71::0x0123::900002::INSTR","model":"XLD-33","serial":"2","firmware":"1.0.0"},
 {"name":"big","kind":"USB","resource":"USB0::0x3E71::0x0123::900003::INSTR","model":"XLD-33","serial":"3","firmware":"1.0.0"},
 {"name":"mid","kind":"USB","resource":"USB0::0x3E71::0x0123::900004::INSTR","model":"XLD-33","serial":"4","firmware":"1.0.0"}
]}
LAB
mkdir -p "$work/bus" "$work/home/.config"
"$build/bin/qvsim" --quiet --bus "$work/bus" --events "$work/events" --ready-file "$work/ready" "$work/lab.json" &
pid=$!
while [ ! -e "$work/ready" ]; do sleep 0.05; done
"$build/bin/qvfwgen" --models XLD-33 --version 1.1.0 --size 2000000 "$work/fw.qvu"
"$build/bin/qvfwgen" --models XLD-33 --version 1.1.0 "$work/tiny.qvu"
if [ "$what" != cpu ]; then
  "$build/bin/qvfwgen" --models XLD-33 --version 1.1.0 --size 16777216 "$work/mid.qvu"
  "$build/bin/qvfwgen" --models XLD-33 --version 1.1.0 --size 268435456 "$work/big.qvu"
fi
export QVSIM_BUS="$work/bus" LD_LIBRARY_PATH="$build/lib" HOME="$work/home" TEMP="$work"
python3 - "$build/bin/tindra" "$work" "$what" <<'PY'
import os, sys, time, subprocess
tindra, work, what = sys.argv[1:4]

def run(serial, firmware):
    start = time.monotonic()
    p = subprocess.Popen([tindra, "-r", f"USB0::0x3E71::0x0123::{serial}::INSTR", "-f", firmware,
                          "-x", f"{work}/report-{serial}.txt"])
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    return os.waitstatus_to_exitcode(status), wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024

if what in ("cpu", "all"):
    code, wall, cpu, _ = run(900001, f"{work}/fw.qvu")
    print(f"cpu: exit {code}, wall {wall:.1f} s, cpu {cpu:.3f} s = {100 * cpu / wall:.2f} % of wall"
          f" (2 MB image)")
if what in ("memory", "all"):
    code0, _, _, base = run(900002, f"{work}/tiny.qvu")
    print(f"memory: baseline {base / 2**20:.1f} MiB (exit {code0})")
    for serial, name in ((900004, "mid"), (900003, "big")):
        size = os.path.getsize(f"{work}/{name}.qvu")
        code1, wall, _, peak = run(serial, f"{work}/{name}.qvu")
        extra = peak - base
        print(f"memory: {size / 2**20:.0f} MiB image: peak {peak / 2**20:.1f} MiB (exit {code1}, {wall:.1f} s),"
              f" above baseline {extra / 2**20:.1f} MiB = {extra / size:.2f} x file size")
PY
