#!/bin/sh
# One viWrite of a 64 MiB download message through libQvVisa.so (called
# through pyvisa's ctypes backend: one call, so the binding costs nothing)
# against a plain socket copy of the same bytes, both into the same qvsim LAN
# device on 127.0.90.3 taking input as fast as it comes, timed until the
# device has recorded the image. Ratio = socket time / VISA time (target at
# least 0.5; HiSLIP at least 0.8). VXI-11 needs port 111 (root).
# Usage: bench/visa_write.sh [BUILD_DIR] [SIZE]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
size=${2:-67108864}
work=$(mktemp -d /tmp/qvbench-XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cat > "$work/lab.json" <<LAB
{"devices":[{"name":"bench","kind":"LAN","address":"127.0.90.3","model":"XLD-33","serial":"1",
 "firmware":"1.0.0","flash_time_ms":600000,"transfer_rate_bytes_per_s":0,"hislip":true}]}
LAB
"$build/bin/qvfwgen" --models XLD-33 --version 9.9.9 --size "$size" "$work/fw.qvu"
"$build/bin/qvsim" --quiet --events "$work/events" --ready-file "$work/ready" "$work/lab.json" &
pid=$!
while [ ! -e "$work/ready" ]; do sleep 0.05; done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
/usr/bin/python3 - "$build/lib/libQvVisa.so" "$work/fw.qvu" "$work/events" <<'PY'
import socket, sys, time, pyvisa
lib, firmware, events = sys.argv[1:4]
image = open(firmware, 'rb').read()
n = str(len(image))
message = b'*CLS;:SYST:FWUP #' + str(len(n)).encode() + n.encode() + image + b'\n'

def received():
    return sum('firmware_received' in line for line in open(events))

def until_recorded(send):
    before = received()
    start = time.monotonic()
    send()
    while received() == before:
        time.sleep(0.002)
    return time.monotonic() - start

def visa(resource):
    rm = pyvisa.ResourceManager(lib)
    inst = rm.open_resource(resource)
    inst.timeout = 60000
    def send():
        inst.write_raw(message)
    t = until_recorded(send)
    inst.close()
    rm.close()
    return t

def socket_copy():
    s = socket.create_connection(('127.0.90.3', 5025))
    t = until_recorded(lambda: s.sendall(message))
    s.close()
    return t

mb = len(message) / 1e6
ref = min(socket_copy() for _ in range(3))
print(f"plain socket copy                {ref * 1000:7.0f} ms  {mb / ref:6.1f} MB/s  (reference)")
for label, resource in (("viWrite, TCPIP SOCKET", "TCPIP0::127.0.90.3::5025::SOCKET"),
                        ("viWrite, VXI-11 inst0", "TCPIP0::127.0.90.3::inst0::INSTR"),
                        ("viWrite, HiSLIP hislip0", "TCPIP0::127.0.90.3::hislip0::INSTR")):
    t = min(visa(resource) for _ in range(3))
    print(f"{label:32s} {t * 1000:7.0f} ms  {mb / t:6.1f} MB/s  = {ref / t:.2f} x the socket copy")
PY
