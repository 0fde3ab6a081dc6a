#!/bin/sh
# A test rack on a machine without a display: 16 silent updates of 16
# simulated LAN devices (XLD family: 10 s ready time; the lab's default
# transfer rate, flash and reboot times) started at once, one tindra process
# each, against one update of one device alone. Reports
#   wall: from the first start to the last end, against the one update alone
#         (target: within 1.2 x);
#   cpu:  user + system time summed over the 16 processes, per update
#         (target: under one core-second).
# Every run must end with exit status 0. The devices live on 127.0.91.0/24.
# Usage: bench/silent_parallel.sh BUILD_DIR [SIZE_BYTES]   (image 2 MB by default)
set -eu
build=${1:?usage: $0 BUILD_DIR [SIZE_BYTES]}
size=${2:-2000000}
work=$(mktemp -d /tmp/tindra-bench-XXXXXX)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
python3 - "$work/lab.json" <<'PY'
import json, sys
devices = [{"name": f"rack{i}", "kind": "LAN", "address": f"127.0.91.{i}", "model": "XLD-33",
            "serial": f"91{i:04d}", "firmware": "1.0.0"} for i in range(1, 18)]
json.dump({"devices": devices}, open(sys.argv[1], "w"))
PY
mkdir -p "$work/bus" "$work/home/.config"
"$build/bin/qvsim" --quiet --bus "$work/bus" --events "$work/events" --ready-file "$work/ready" "$work/lab.json" &
pid=$!
while [ ! -e "$work/ready" ]; do sleep 0.05; done
"$build/bin/qvfwgen" --models XLD-33 --version 1.1.0 --size "$size" "$work/fw.qvu"
# No display at all, as over SSH or from cron; one account, so one TEMP and one log.
unset DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR
export QVSIM_BUS="$work/bus" LD_LIBRARY_PATH="$build/lib" HOME="$work/home" TEMP="$work"
python3 - "$build/bin/tindra" "$work" <<'PY'
import os, sys, time, subprocess
tindra, work = sys.argv[1:3]

def start(host):
    return subprocess.Popen([tindra, "-r", f"TCPIP0::127.0.91.{host}::inst0::INSTR", "-f", f"{work}/fw.qvu",
                             "-x", f"{work}/report-{host}.txt"])

def wait_all(procs):
    codes, cpu = [], 0.0
    for p in procs:
        _, status, usage = os.wait4(p.pid, 0)
        codes.append(os.waitstatus_to_exitcode(status))
        cpu += usage.ru_utime + usage.ru_stime
    return codes, cpu

t0 = time.monotonic()
codes, cpu1 = wait_all([start(17)])
one = time.monotonic() - t0
print(f"one update alone: exit {codes[0]}, wall {one:.1f} s, cpu {cpu1:.3f} s")

t0 = time.monotonic()
codes, cpu = wait_all([start(h) for h in range(1, 17)])
wall = time.monotonic() - t0
ok = sum(1 for c in codes if c == 0)
print(f"16 in parallel: {ok}/16 exit 0, wall {wall:.1f} s = {wall / one:.2f} x one update alone (target <= 1.2)")
print(f"cpu per update: {cpu / 16:.3f} s (summed {cpu:.2f} s over 16 processes; target < 1 s)")
sys.exit(0 if ok == 16 else 1)
PY
