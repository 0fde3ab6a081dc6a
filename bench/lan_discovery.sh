#!/bin/sh
# LAN discovery, side by side in one run on the namespace test network of
# tests/simlab/netns (16 lab devices on two subnets, two of them off, and a
# python3-zeroconf peer): what our VISA library's find list holds and how long
# it takes to the complete list, against the peers with their own defaults:
# lxi discover (VXI-11 broadcast, 1 s), lxi discover -m (mDNS, 5 s) and
# avahi-browse -rpt (mDNS, until Avahi's cache is done). Needs root (network
# namespaces); figures only, no assertion. Writes bench/lan_discovery.latest.txt.
# Usage: bench/lan_discovery.sh [BUILD_DIR] [ROUNDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${2:-5}
netns=$here/../tests/simlab/netns
cmake --build "$build" -j2 --target qvsim TindraVisa visa_find >/dev/null
. "$netns/netns_lab.sh"
. "$netns/netns_devices.sh"
netns_require
work=$(mktemp -d /tmp/qvbench-lan-XXXXXX)
trap 'netns_down; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
netns_up "$work"
netns_start_lab "$build/bin/qvsim" "$netns"
netns_expected_resources >"$work/expected"
bus=$(netns_bus t)

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# timed NAME CMD...: runs CMD in the tool's namespace, output to $work/NAME.out,
# its wall time in ms appended to $work/NAME.ms.
timed() {
  name=$1; shift
  start=$(now_ms)
  netns_exec t env DBUS_SYSTEM_BUS_ADDRESS="$bus" "$@" >"$work/$name.out" 2>&1 || true
  echo $(( $(now_ms) - start )) >>"$work/$name.ms"
}
median() { sort -n "$1" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
count() { grep -c . "$1" || true; }

for _ in $(seq "$rounds"); do
  timed ours "$build/bin/visa_find" "$build/lib/libtindra-visa.so" '?*'
  timed lxi lxi discover
  timed lximdns lxi discover -m
  timed avahi avahi-browse -rpt -a
done
grep -v '^#' "$work/ours.out" | sort -u >"$work/ours"
grep -o '198\.18\.[0-9.]*' "$work/lxi.out" | sort -u | sed 's/.*/TCPIP0::&::inst0::INSTR/' >"$work/lxi"
awk -F';' '$1 == "=" && $3 == "IPv4" {
  if ($5 == "_lxi._tcp" || $5 == "_vxi-11._tcp") print "TCPIP0::" $8 "::inst0::INSTR"
  else if ($5 == "_scpi-raw._tcp") print "TCPIP0::" $8 "::" $9 "::SOCKET"
  else if ($5 == "_hislip._tcp") print "TCPIP0::" $8 "::hislip0::INSTR" }' "$work/avahi.out" | sort -u >"$work/avahi"
# lxi discover -m prints each service's address and type; its lines are
# mapped as avahi-browse's.
awk '/Found/ { addr = "" } { if (match($0, /198\.18\.[0-9]+\.[0-9]+/)) addr = substr($0, RSTART, RLENGTH) }
  /lxi|vxi-11/ && addr != "" { print "TCPIP0::" addr "::inst0::INSTR" }
  /scpi-raw/ && addr != "" { p = 5025; if (match($0, /port [0-9]+/)) p = substr($0, RSTART + 5, RLENGTH - 5); print "TCPIP0::" addr "::" p "::SOCKET" }
  /hislip/ && addr != "" { print "TCPIP0::" addr "::hislip0::INSTR" }' "$work/lximdns.out" | sort -u >"$work/lximdns"
sort -u "$work/lxi" "$work/avahi" "$work/lximdns" >"$work/peers"
missed=$(comm -23 "$work/peers" "$work/ours" | tr '\n' ' ')
off=$(for a in $(netns_off_addresses); do grep "::$a::" "$work/ours" || true; done | tr '\n' ' ')
ours_ms=$(median "$work/ours.ms") lxi_ms=$(median "$work/lxi.ms") lximdns_ms=$(median "$work/lximdns.ms")
avahi_ms=$(median "$work/avahi.ms")
# The peers reach the complete list together only: the broadcast peer and an
# mDNS peer run side by side, so the slower of the two counts.
peers_ms=$(( lxi_ms > lximdns_ms ? lxi_ms : lximdns_ms ))
peers_avahi_ms=$(( lxi_ms > avahi_ms ? lxi_ms : avahi_ms ))
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
{
  echo "== $(date -u '+%F %H:%M') $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $rounds rounds, medians"
  echo "expected on the network: $(count "$work/expected") resources (14 devices on, 2 off, 1 zeroconf peer)"
  echo "ours (libtindra-visa.so, viFindRsrc '?*'): $(count "$work/ours") resources in $ours_ms ms"
  echo "lxi discover (broadcast, 1 s): $(count "$work/lxi") instruments in $lxi_ms ms"
  echo "lxi discover -m (mDNS, 5 s): $(count "$work/lximdns") resources in $lximdns_ms ms"
  echo "avahi-browse -rpt -a (mDNS, cache done): $(count "$work/avahi") resources in $avahi_ms ms"
  echo "peers together: $(count "$work/peers") resources; found by a peer and missed by us: ${missed:-none}"
  echo "listed by us although off: ${off:-none}; ours equals the expected list: $(cmp -s "$work/ours" "$work/expected" && echo yes || echo no)"
  echo "time to the complete list: ours $ours_ms ms; lxi discover with lxi discover -m $peers_ms ms: ratio $(ratio "$ours_ms" "$peers_ms"); lxi discover with avahi-browse $peers_avahi_ms ms: ratio $(ratio "$ours_ms" "$peers_avahi_ms")"
} | tee "$here/lan_discovery.latest.txt"
