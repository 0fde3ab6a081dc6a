#!/bin/sh
# LAN discovery of our VISA libraries across real interfaces: the test network
# of netns_lab.sh with 16 qvsim devices on two subnets (some VXI-11 only, some
# raw only, some announcing every service, two switched off) and an
# independent mDNS peer (python3-zeroconf). Checked against the peers on the
# same network: lxi discover (broadcast) and avahi-browse -rpt (mDNS).
# Skips (status 77) only where the machine cannot make namespaces; under
# CI=true that is a failure.
# Last, the window's scan with "Including VISA network devices" ticked lists
# the discovered devices of the supported families, and updates one of them
# over HiSLIP.
# Usage: netns_discovery_test.sh QVSIM VISA_FIND LIBQVVISA LIBTINDRAVISA WINDOW_TEST QVFWGEN
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/netns_lab.sh"
. "$here/netns_devices.sh"
qvsim=${1:?usage: $0 QVSIM VISA_FIND LIBQVVISA LIBTINDRAVISA WINDOW_TEST QVFWGEN}
visa_find=${2:?} qvvisa=${3:?} tindravisa=${4:?} window_test=${5:?} qvfwgen=${6:?}

netns_require
work=$(mktemp -d /tmp/qvnetns-XXXXXX)
trap 'netns_down; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

# 0. A lab never leaves loopback unless told it runs in a test network, and is
#    never told so in the machine's own network (both refused before a socket
#    is opened).
netns_lab_file 1 >"$work/lab.json"
"$qvsim" --quiet "$work/lab.json" >"$work/refused" 2>&1 && netns_fail "a lab on 198.18.1.x started without --test-network"
grep -q "must be a loopback address.*--test-network" "$work/refused" || netns_fail "unclear refusal: $(cat "$work/refused")"
"$qvsim" --quiet --test-network "$work/lab.json" >"$work/refused" 2>&1 &&
  netns_fail "qvsim --test-network started in the machine's own network"
grep -q "not a network namespace of its own" "$work/refused" || netns_fail "unclear refusal: $(cat "$work/refused")"

netns_up "$work"
netns_start_lab "$qvsim" "$here"
toolbus=$(netns_bus t)
netns_expected_resources >"$work/expected"

# The finds here listen 3 s, a generous bound for answers on a loaded
# machine (they come within milliseconds); how long the default 1 s wait
# takes to the complete list is bench/lan_discovery.sh's business.
wait_ms=3000

# find LIBRARY EXPRESSION [VAR=VALUE...]: our library's list from the tool's side.
find() {
  library=$1 expr=$2; shift 2
  netns_exec t env DBUS_SYSTEM_BUS_ADDRESS="$toolbus" QVVISA_DISCOVERY_MS=$wait_ms "$@" "$visa_find" "$library" "$expr" ||
    echo "# status $?"
}

# 1. Everything that announces or answers, each once, ordered by address,
#    nothing of the two devices that are off; both libraries alike.
for library in "$qvvisa" "$tindravisa"; do
  find "$library" '?*' >"$work/found"
  grep -v '^#' "$work/found" >"$work/list" || true
  sort -u "$work/list" | diff -u "$work/expected" - >&2 ||
    netns_fail "$(basename "$library") did not list exactly what the network offers (- missing, + extra)"
  [ "$(wc -l <"$work/list")" -eq "$(sort -u "$work/list" | wc -l)" ] ||
    netns_fail "$(basename "$library") listed a resource twice"
  awk -F'::' '{ split($2, a, "."); printf "%03d%03d%03d%03d\n", a[1], a[2], a[3], a[4] }' "$work/list" >"$work/keys"
  sort -c "$work/keys" || netns_fail "$(basename "$library") did not list by address: $(cat "$work/list")"
  for address in $(netns_off_addresses); do
    ! grep -q "::$address::" "$work/list" || netns_fail "a device that is off ($address) was listed"
  done
done

# 2. The filter applies to discovered resources as to every other.
find "$qvvisa" 'TCPIP[0-9]*::198.18.2.?*::INSTR' | grep -v '^#' >"$work/subset" || true
grep '::198\.18\.2\..*::INSTR$' "$work/expected" | diff -u - "$work/subset" >&2 ||
  netns_fail "the expression did not filter the discovered resources"

# 3. The peers find nothing that we miss: lxi discover (broadcast, its default
#    1 s) and avahi-browse (mDNS, resolved, until its cache is done).
netns_exec t lxi discover -t 1 >"$work/lxi.out" 2>&1 || true
grep -o '198\.18\.[0-9.]*' "$work/lxi.out" | sort -u >"$work/lxi.addresses"
[ -s "$work/lxi.addresses" ] || netns_fail "lxi discover found nothing: $(cat "$work/lxi.out")"
for address in $(cat "$work/lxi.addresses"); do
  grep -qx "TCPIP0::$address::inst0::INSTR" "$work/list" || netns_fail "lxi discover found $address, we did not"
done
netns_exec t env DBUS_SYSTEM_BUS_ADDRESS="$toolbus" avahi-browse -rpt -a >"$work/avahi.out" 2>&1 ||
  netns_fail "avahi-browse failed: $(cat "$work/avahi.out")"
awk -F';' '$1 == "=" && $3 == "IPv4" {
  if ($5 == "_lxi._tcp" || $5 == "_vxi-11._tcp") print "TCPIP0::" $8 "::inst0::INSTR"
  else if ($5 == "_scpi-raw._tcp") print "TCPIP0::" $8 "::" $9 "::SOCKET"
  else if ($5 == "_hislip._tcp") print "TCPIP0::" $8 "::hislip0::INSTR" }' "$work/avahi.out" | sort -u >"$work/avahi.list"
[ -s "$work/avahi.list" ] || netns_fail "avahi-browse found nothing: $(cat "$work/avahi.out")"
comm -23 "$work/avahi.list" "$work/expected" >"$work/missed"
[ ! -s "$work/missed" ] || netns_fail "avahi-browse found what we did not list: $(cat "$work/missed")"
for resource in $NETNS_PEER_RESOURCES; do
  grep -qx "$resource" "$work/avahi.list" || netns_fail "avahi-browse did not see the zeroconf peer's $resource"
done

# 4. A find that asks for no TCPIP resource sends nothing, nor does one with
#    discovery switched off, nor the lab's library unasked: no device hears a
#    broadcast, and there is nothing else to list.
before=$(cat "$work"/events-*.jsonl | grep -c '"event":"portmap_broadcast"')
[ "$before" -gt 0 ] || netns_fail "the devices recorded none of the broadcasts"
find "$qvvisa" 'USB[0-9]*::?*INSTR' >"$work/usb"
grep -qx '# 0 in [0-9]* ms' "$work/usb" || netns_fail "a USB find listed: $(cat "$work/usb")"
find "$qvvisa" 'TCPIP[0-9]*::?*' QVVISA_DISCOVERY_MS=0 >"$work/none"
grep -qx '# 0 in [0-9]* ms' "$work/none" || netns_fail "QVVISA_DISCOVERY_MS=0 still discovered: $(cat "$work/none")"
netns_exec t "$visa_find" "$qvvisa" 'TCPIP?*' >"$work/lab" || true
grep -qx '# 0 in [0-9]* ms' "$work/lab" || netns_fail "the lab's library discovered unasked: $(cat "$work/lab")"
after=$(cat "$work"/events-*.jsonl | grep -c '"event":"portmap_broadcast"')
[ "$after" -eq "$before" ] || netns_fail "a find without TCPIP resources (or with discovery off) broadcast"

# 5. Without Avahi's daemon the broadcast alone still finds the VXI-11 devices.
find "$tindravisa" '?*' DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-such-bus" | grep -v '^#' >"$work/nodaemon" || true
echo "$NETNS_DEVICES" | awk '$5 == "yes" && $7 == "yes" { print "TCPIP0::198.18." $2 "." $3 "::inst0::INSTR" }' |
  sort >"$work/byBroadcast"
sort "$work/nodaemon" | diff -u "$work/byBroadcast" - >&2 ||
  netns_fail "without an Avahi daemon the broadcast did not find the VXI-11 devices alone"

# 6. Nothing answers (a namespace of its own with one silent network):
#    resource not found after the wait.
netns_add e
ip -n "${NETNS_PREFIX}e" link add e0 type veth peer name e1
ip -n "${NETNS_PREFIX}e" addr add 198.19.0.1/24 brd + dev e0
ip -n "${NETNS_PREFIX}e" link set e0 up
ip -n "${NETNS_PREFIX}e" link set e1 up
netns_exec e "$visa_find" "$tindravisa" '?*' >"$work/empty" && netns_fail "a silent network listed: $(cat "$work/empty")"
grep -qx '# 0 in [0-9]* ms' "$work/empty" || netns_fail "a silent network did not end with resource not found"

# 7. The window: its network pass lists the VXI-11 and HiSLIP devices of the
#    supported families, by address, each once: by HiSLIP where it answers
#    there too (raw sockets are never identified, the other maker's meter is
#    no supported family). Then it updates one found by HiSLIP over hislip0.
echo "$NETNS_DEVICES" | awk '$5 == "yes" && $7 == "yes" && $8 == "Quendel&Vastrom" {
  device = ("," $6 ",") ~ /,hislip,/ ? "hislip0" : "inst0"
  printf "TCPIP0::198.18.%s.%s::%s::INSTR\tQuendel&Vastrom,%s,25%s%s,1.0.0\n", $2, $3, device, $4, $2, $3 }' >"$work/window"
update_resource=TCPIP0::198.18.1.10::hislip0::INSTR # a1, XLC2-18, serves VXI-11 as well
grep -q "^$update_resource	" "$work/window" || netns_fail "$update_resource is not among the devices the window must list"
"$qvfwgen" --models XLC2-18 --version 1.1.0 --size 300000 "$work/XLC2-x_1.1.0.qvu" >/dev/null
netns_exec t env DBUS_SYSTEM_BUS_ADDRESS="$toolbus" QVVISA_DISCOVERY_MS=$wait_ms QV_NETNS_EXPECTED="$work/window" \
  QV_NETNS_SCREENSHOT="${QV_NETNS_SCREENSHOT:-}" QV_NETNS_UPDATE="$update_resource" \
  QV_NETNS_FIRMWARE="$work/XLC2-x_1.1.0.qvu" \
  "$window_test" >"$work/window.log" 2>&1 || { cat "$work/window.log" >&2; netns_fail "the window's scan did not list the discovered devices, or its update over HiSLIP failed"; }
sha=$(sha256sum "$work/XLC2-x_1.1.0.qvu" | cut -d' ' -f1)
grep '"event":"firmware_received"' "$work/events-a.jsonl" | grep '"device":"a1"' | grep -q "\"sha256\":\"$sha\"" ||
  netns_fail "a1 did not record the image the window sent over HiSLIP"
grep '"event":"version_installed"' "$work/events-a.jsonl" | grep '"device":"a1"' | grep -q '"version":"1.1.0"' ||
  netns_fail "a1 did not install the version the window sent"

echo "our VISA libraries list all $(wc -l <"$work/expected") resources of the test network, as lxi discover and avahi-browse see them"
