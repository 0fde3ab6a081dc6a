#!/bin/sh
# How long libQvVisa's viOpen takes to give up on an absent device with the
# 100 ms open time-out the tool's presence probes use (the tests only check a
# generous 1 s bound). The open time-out bounds only lock waits: a host that
# never answers takes the library's 3 s connect cap (two runs only). Usage: bench/visa_open_timeout.sh [BUILD_DIR]
# Writes the figures to bench/visa_open_timeout.latest.txt as well.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
lib=$build/lib/libQvVisa.so
[ -f "$lib" ] || { echo "no $lib: build first" >&2; exit 1; }
bus=$(mktemp -d /tmp/qvvisa-bench-XXXXXX)
trap 'rm -rf "$bus"' EXIT
mkdir -p "$bus/usb" "$bus/lan"

QVSIM_BUS=$bus /usr/bin/python3 - "$lib" <<'PY' | tee "$here/visa_open_timeout.latest.txt"
import ctypes, socket, statistics, sys, time
visa = ctypes.CDLL(sys.argv[1])

# A device that is there but never answers the connection: a listener whose
# accept queue is full drops every further SYN, as a host that has gone
# silent would. Only loopback is ever dialled.
SILENT = ("127.0.90.1", 5025)
silent = socket.socket()
silent.bind(SILENT)
silent.listen(0)
fillers = []
for _ in range(4):
    c = socket.socket()
    c.setblocking(False)
    c.connect_ex(SILENT)
    fillers.append(c)
time.sleep(0.3)
rm = ctypes.c_uint32(0)
visa.viOpenDefaultRM(ctypes.byref(rm))
RUNS = 20
cases = [
    ("USB device not on the bus", b"USB0::0x3E71::0x0123::999999::INSTR"),
    ("SOCKET, nothing listening", b"TCPIP0::127.0.20.99::5025::SOCKET"),
    ("VXI-11, no portmapper", b"TCPIP0::127.0.20.99::inst0::INSTR"),
    ("SOCKET, host never answers", b"TCPIP0::127.0.90.1::5025::SOCKET"),
    ("unknown host name", b"TCPIP0::no-such-host.invalid::inst0::INSTR"),
]
print("viOpen with a 100 ms open time-out, %d runs each (ms: median / max, status)" % RUNS)
for label, rsrc in cases:
    times, status = [], 0
    for _ in range(2 if "never answers" in label else RUNS):
        vi = ctypes.c_uint32(0)
        t0 = time.perf_counter()
        status = visa.viOpen(rm, rsrc, 0, 100, ctypes.byref(vi)) & 0xFFFFFFFF
        times.append((time.perf_counter() - t0) * 1000)
        if vi.value:
            visa.viClose(vi)
    print("%-28s %7.2f / %7.2f  0x%08X" % (label, statistics.median(times), max(times), status))
PY
