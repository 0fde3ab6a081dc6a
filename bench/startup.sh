#!/bin/sh
# Start-up of tindra to its first device traffic: a silent run against a
# listener on 127.0.90.4:5025 (TCPIP SOCKET resource), timed from the start
# of the process to the connection. Reference in the same run: a pyvisa
# script with the pyvisa-py backend opening the same resource (interpreter
# start-up, imports, open). Median of 5 each.
# Usage: bench/startup.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# The figure is taken with a display, as before silent runs could do without
# one: without a display the script runs itself again on an Xvfb of its own,
# started outside the timing, once that display takes clients.
if [ -z "${DISPLAY:-}" ]; then
  exec "$here/../tests/support/private-display.sh" "$0" "$@"
fi
build=${1:-$here/../build}
work=$(mktemp -d /tmp/qvbench-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/bin/qvfwgen" --models XLD-33 --version 1.1.0 "$work/fw.qvu"
mkdir -p "$work/home/.config"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
HOME="$work/home" TEMP="$work" LD_LIBRARY_PATH="$build/lib" \
/usr/bin/python3 - "$build/bin/tindra" "$work/fw.qvu" <<'PY'
import socket, statistics, subprocess, sys, time
tindra, firmware = sys.argv[1:3]
resource = "TCPIP0::127.0.90.4::5025::SOCKET"
listener = socket.create_server(("127.0.90.4", 5025))
listener.settimeout(30)

def first_traffic(argv):
    start = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    conn, _ = listener.accept()
    elapsed = time.monotonic() - start
    conn.close()
    p.kill()
    p.wait()
    return elapsed

tool = statistics.median(first_traffic([tindra, "-r", resource, "-f", firmware]) for _ in range(5))
ref = statistics.median(first_traffic([sys.executable, "-c",
    f"import pyvisa; pyvisa.ResourceManager('@py').open_resource('{resource}')"]) for _ in range(5))
print(f"pyvisa-py script to its connection   {ref * 1000:6.0f} ms  (reference)")
print(f"tindra (silent) to its connection    {tool * 1000:6.0f} ms  = {tool / ref:.2f} x the reference"
      " (includes the first 400 ms update tick)")
PY
