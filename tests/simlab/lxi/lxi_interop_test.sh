#!/bin/sh
# lxi-tools (Debian's lxi-tools, a libtirpc VXI-11 and raw-socket client
# written by others) against a qvsim LAN device: "*IDN?" over VXI-11 and
# over the raw socket, an error read back, and a short benchmark run.
# Addresses 127.0.31.0/24 belong to this test. Needs port 111 (root).
# Usage: lxi_interop_test.sh QVSIM
set -eu
qvsim=${1:?usage: $0 QVSIM}
address=127.0.31.1
identity="Quendel&Vastrom,XLC2-18,310001,1.0.0"
work=$(mktemp -d /tmp/qvlxi-XXXXXX)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v lxi >/dev/null || fail "lxi not installed (Debian package lxi-tools)"
cat > "$work/lab.json" <<LAB
{"devices":[{"name":"lan1","kind":"LAN","address":"$address","model":"XLC2-18","serial":"310001",
 "firmware":"1.0.0","transfer_rate_bytes_per_s":0}]}
LAB
HOME=$work TEMP=$work "$qvsim" --quiet --events "$work/events" --ready-file "$work/ready" "$work/lab.json" 2>"$work/qvsim.err" &
pid=$!
for _ in $(seq 200); do [ -e "$work/ready" ] && break; sleep 0.05; done
[ -e "$work/ready" ] || fail "qvsim did not get ready: $(cat "$work/qvsim.err")"
grep -q '"vxi11":true' "$work/events" || fail "qvsim serves no VXI-11 on $address:111 (run as root, stop rpcbind)"

answer=$(lxi scpi -a "$address" -t 3 "*IDN?")
[ "$answer" = "$identity" ] || fail "VXI-11 *IDN? gave '$answer'"
answer=$(lxi scpi -a "$address" -t 3 --raw "*IDN?")
[ "$answer" = "$identity" ] || fail "raw *IDN? gave '$answer'"
lxi scpi -a "$address" -t 3 "NO:SUCH:COMMAND" >/dev/null
answer=$(lxi scpi -a "$address" -t 3 "SYST:ERR?")
[ "$answer" = '-113,"Undefined header"' ] || fail "SYST:ERR? gave '$answer'"
lxi benchmark -a "$address" -c 50 | grep -q "requests/second" || fail "lxi benchmark gave no figure"
echo "lxi-tools talk to qvsim over VXI-11 and raw SCPI"
