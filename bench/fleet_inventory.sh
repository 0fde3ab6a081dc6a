#!/bin/sh
# The inventory of a fleet's network: 64 LAN instruments (VXI-11, qvsim on
# 198.18.1.10-73 in a network namespace of their own, behind a bridge), of
# which 8 take "*IDN?" and never answer. `tindra --list --network --json`
# (our VISA's discovery, then the devices asked side by side) against the
# reference for the same answers: `lxi discover` (VXI-11 broadcast) followed
# by pyvisa-py's plain loop over what it found (open, "*IDN?" with a 3 s
# time-out, close). Each of ROUNDS rounds times both, one after the other, in
# the tool's namespace. The tool loads the lab's build of our VISA, which
# discovers only when asked to (QVVISA_DISCOVERY_MS): it is given the shipped
# library's default wait of 1 s. Needs root (network namespaces); figures only, no
# assertion. Target: under 4 s for the inventory.
# Usage: bench/fleet_inventory.sh [BUILD_DIR] [ROUNDS]
# Writes the figures to bench/fleet_inventory.latest.txt as well.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${2:-3}
netns=$here/../tests/simlab/netns
cmake --build "$build" -j2 --target tindra qvsim QvVisa QvTsaLib >/dev/null
. "$netns/netns_lab.sh"
netns_require
/usr/bin/python3 -c 'import pyvisa, pyvisa_py' 2>/dev/null || netns_fail "python3-pyvisa-py is not installed"
work=$(mktemp -d /tmp/qvbench-fleet-XXXXXX)
trap 'netns_down; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

# The tool's side and one namespace of 64 devices on one bridge.
NETNS_WORK=$work
NETNS_PREFIX="qf$(( $$ % 100000 ))"
for ns in s t a; do netns_add "$ns"; done
ip -n "${NETNS_PREFIX}s" link add brA type bridge
ip -n "${NETNS_PREFIX}s" link set brA up
netns_link t ethA brA 198.18.1.1
netns_link a eth0 brA $(seq -f '198.18.1.%g' 10 73)

# Every eighth device takes "*IDN?" and never answers (within the run).
{
  printf '{"devices": [\n'
  for i in $(seq 1 64); do
    [ "$i" -eq 1 ] || printf ',\n'
    printf '{"name": "d%s", "kind": "LAN", "address": "198.18.1.%s", "model": "XLD-33", "serial": "93%04d",' \
      "$i" $((i + 9)) "$i"
    printf ' "firmware": "1.0.0", "mdns_services": []'
    [ $((i % 8)) -ne 0 ] || printf ', "answer_delay_ms": 600000'
    printf '}'
  done
  printf '\n]}\n'
} >"$work/lab.json"
netns_start a "$work/qvsim.err" "$build/bin/qvsim" --test-network --quiet --ready-file "$work/ready" "$work/lab.json"
for _ in $(seq 600); do [ -e "$work/ready" ] && break; sleep 0.1; done
[ -e "$work/ready" ] || netns_fail "the lab did not get ready: $(cat "$work/qvsim.err")"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n "$1" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
cat >"$work/loop.py" <<'PY'
import re, sys, time, pyvisa
rm = pyvisa.ResourceManager("@py")
answers = 0
for address in sorted(set(re.findall(r"198\.18\.1\.\d+", sys.stdin.read()))):
    inst = rm.open_resource(f"TCPIP0::{address}::inst0::INSTR", open_timeout=3000)
    inst.timeout = 3000
    try:
        if "XLD-33" in inst.query("*IDN?"):
            answers += 1
    except Exception:
        pass
    inst.close()
print(answers)
PY
for _ in $(seq "$rounds"); do
  start=$(now_ms)
  netns_exec t env LD_LIBRARY_PATH="$build/lib" QVSIM_BUS="$work/bus" HOME="$work" XDG_STATE_HOME="$work/state" \
    QVVISA_DISCOVERY_MS=1000 \
    "$build/bin/tindra" --list --network --json >"$work/tindra.out" 2>"$work/tindra.err" || true
  echo $(( $(now_ms) - start )) >>"$work/tindra.ms"
  start=$(now_ms)
  netns_exec t sh -c 'lxi discover 2>&1 | /usr/bin/python3 "$1"' sh "$work/loop.py" >"$work/reference.out" 2>&1 || true
  echo $(( $(now_ms) - start )) >>"$work/reference.ms"
done
ours=$(median "$work/tindra.ms") theirs=$(median "$work/reference.ms")
{
  echo "== $(date -u '+%F %H:%M') $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $rounds rounds, medians"
  echo "64 LAN instruments (VXI-11) in a network namespace, 8 never answer \"*IDN?\""
  echo "tindra --list --network --json: $(grep -c '"resource"' "$work/tindra.out" || true) devices listed in $ours ms (target under 4000 ms)"
  echo "lxi discover + pyvisa-py loop (3 s time-out): $(tail -n 1 "$work/reference.out") devices identified in $theirs ms"
  awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio tindra / reference: %.2f\n", a / b }'
} | tee "$here/fleet_inventory.latest.txt"
