#!/bin/sh
# Download throughput of qvsim: one firmware image of SIZE bytes (default
# 8 MiB) over raw SCPI (TCP 5025) into a simulated LAN device on 127.0.90.1,
# until the device has recorded the image. Usage: bench/qvsim_transfer.sh BUILD_DIR [SIZE]
set -eu
build=${1:?usage: $0 BUILD_DIR [SIZE]}
size=${2:-8388608}
work=$(mktemp -d /tmp/qvbench-XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cat > "$work/lab.json" <<LAB
{"devices":[{"name":"bench","kind":"LAN","address":"127.0.90.1","model":"XLD-33",
 "serial":"1","firmware":"1.0.0","flash_time_ms":600000,"transfer_rate_bytes_per_s":0}]}
LAB
"$build/bin/qvfwgen" --models XLD-33 --version 9.9.9 --size "$size" "$work/fw.qvu"
"$build/bin/qvsim" --quiet --events "$work/events" --ready-file "$work/ready" "$work/lab.json" &
pid=$!
while [ ! -e "$work/ready" ]; do sleep 0.05; done
python3 - "$work/fw.qvu" "$work/events" <<'PY'
import socket, sys, time, json
image = open(sys.argv[1], 'rb').read()
n = str(len(image))
message = b'*CLS;:SYST:FWUP #' + str(len(n)).encode() + n.encode() + image + b'\n'
start = time.monotonic()
s = socket.create_connection(('127.0.90.1', 5025))
s.sendall(message)
while not any('firmware_received' in line for line in open(sys.argv[2])):
    time.sleep(0.005)
elapsed = time.monotonic() - start
print(f"{len(message)} bytes in {elapsed*1000:.0f} ms: {len(message)/elapsed/1e6:.1f} MB/s")
PY
