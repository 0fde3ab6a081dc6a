# The 16 lab devices of the namespace tests and the discovery benchmark, and
# what a complete discovery must list for them. Sourced after netns_lab.sh.
#
# name subnet host model vxi11 mdns-services(,-list or -) announce maker
# (a device whose services include hislip serves HiSLIP on 4880)
NETNS_DEVICES="
a1 1 10 XLC2-18 yes lxi,vxi-11,scpi-raw,hislip yes Quendel&Vastrom
a2 1 11 XLD-33  yes lxi,vxi-11,scpi-raw,hislip yes Quendel&Vastrom
a3 1 12 XLB-40  yes - yes Quendel&Vastrom
a4 1 13 HVK-Z7  yes - yes Quendel&Vastrom
a5 1 14 XLD-33  no  scpi-raw yes Quendel&Vastrom
a6 1 15 PM-100  yes lxi,vxi-11,scpi-raw,hislip yes Brightline
a7 1 16 XLC2-18 yes vxi-11,scpi-raw no Quendel&Vastrom
a8 1 17 XLD-33  yes default yes Quendel&Vastrom
b1 2 10 XLC2-18 yes lxi,vxi-11,scpi-raw,hislip yes Quendel&Vastrom
b2 2 11 XLB-40  yes - yes Quendel&Vastrom
b3 2 12 XLD-33  yes - yes Quendel&Vastrom
b4 2 13 XLA33T  no  scpi-raw yes Quendel&Vastrom
b5 2 14 XLD-33  no  scpi-raw yes Quendel&Vastrom
b6 2 15 XLD-33  yes lxi,vxi-11,scpi-raw,hislip yes Quendel&Vastrom
b7 2 16 HVK-Z7  yes vxi-11,scpi-raw no Quendel&Vastrom
b8 2 17 HVK-Z7  yes default yes Quendel&Vastrom
"
# The independent peer's two services (tests/simlab/netns/zc_peer.py).
NETNS_PEER_ADDRESS=198.18.1.50
NETNS_PEER_RESOURCES="TCPIP0::198.18.1.50::5025::SOCKET TCPIP0::198.18.1.50::hislip0::INSTR"

# netns_lab_file SUBNET: the lab file of subnet 1 (namespace a) or 2 (b).
netns_lab_file() {
  first=1
  printf '{"devices": [\n'
  echo "$NETNS_DEVICES" | while read -r name subnet host model vxi11 services announce maker; do
    [ -n "$name" ] && [ "$subnet" = "$1" ] || continue
    [ $first = 1 ] || printf ',\n'
    first=0
    printf '{"name": "%s", "kind": "LAN", "address": "198.18.%s.%s", "maker": "%s", "model": "%s",' \
      "$name" "$subnet" "$host" "$maker" "$model"
    printf ' "serial": "25%s%s", "firmware": "1.0.0", "transfer_rate_bytes_per_s": 0' "$subnet" "$host"
    [ "$vxi11" = yes ] || printf ', "vxi11": false'
    # A device that announces HiSLIP serves it.
    case ,$services, in *,hislip,*) printf ', "hislip": true' ;; esac
    [ "$announce" = yes ] || printf ', "announce": false'
    case $services in
      default) ;;
      -) printf ', "mdns_services": []' ;;
      *) printf ', "mdns_services": ["%s"]' "$(echo "$services" | sed 's/,/", "/g')" ;;
    esac
    printf '}'
  done
  printf '\n]}\n'
}

# How many devices of SUBNET announce over mDNS.
netns_announcing() {
  echo "$NETNS_DEVICES" | awk -v s="$1" '$2 == s && $7 == "yes" && $6 != "-"' | wc -l
}

# Every resource a complete discovery lists, one a line, sorted.
netns_expected_resources() {
  {
    echo "$NETNS_DEVICES" | while read -r name subnet host model vxi11 services announce maker; do
      [ -n "$name" ] && [ "$announce" = yes ] || continue
      address="198.18.$subnet.$host"
      [ "$services" = default ] && { services=scpi-raw; [ "$vxi11" = yes ] && services="vxi-11,scpi-raw"; }
      [ "$vxi11" = yes ] && echo "TCPIP0::$address::inst0::INSTR"
      for service in $(echo "$services" | tr ',' ' '); do
        case $service in
          lxi|vxi-11) echo "TCPIP0::$address::inst0::INSTR" ;;
          scpi-raw) echo "TCPIP0::$address::5025::SOCKET" ;;
          hislip) echo "TCPIP0::$address::hislip0::INSTR" ;;
        esac
      done
    done
    for resource in $NETNS_PEER_RESOURCES; do echo "$resource"; done
  } | sort -u
}

# The devices that are switched off: their addresses.
netns_off_addresses() {
  echo "$NETNS_DEVICES" | awk '$7 == "no" { print "198.18." $2 "." $3 }'
}

# Starts D-Bus and Avahi in the tool's and the devices' namespaces, qvsim in
# both device namespaces and the zeroconf peer; waits until every device is
# announced. QVSIM is the simulator, DIR of this script.
netns_start_lab() {
  lab_qvsim=$1 lab_scripts=$2
  netns_start_avahi t ethA,ethB qvtool
  netns_start_avahi a eth0 qvlaba
  netns_start_avahi b eth0 qvlabb
  for subnet in 1 2; do
    ns=$(echo "$subnet" | tr 12 ab)
    netns_lab_file "$subnet" >"$NETNS_WORK/lab-$ns.json"
    netns_start "$ns" "$NETNS_WORK/qvsim-$ns.err" env DBUS_SYSTEM_BUS_ADDRESS="$(netns_bus "$ns")" \
      "$lab_qvsim" --test-network --quiet --events "$NETNS_WORK/events-$ns.jsonl" --ready-file "$NETNS_WORK/ready-$ns" \
      "$NETNS_WORK/lab-$ns.json"
  done
  netns_start z "$NETNS_WORK/peer.log" /usr/bin/python3 "$lab_scripts/zc_peer.py" "$NETNS_PEER_ADDRESS"
  for _ in $(seq 600); do
    done_all=yes
    for subnet in 1 2; do
      ns=$(echo "$subnet" | tr 12 ab)
      [ -e "$NETNS_WORK/ready-$ns" ] || done_all=no
      announced=$(grep -c '"event":"mdns_announced"' "$NETNS_WORK/events-$ns.jsonl" 2>/dev/null || true)
      [ "${announced:-0}" -ge "$(netns_announcing "$subnet")" ] || done_all=no
    done
    grep -q announced "$NETNS_WORK/peer.log" 2>/dev/null || done_all=no
    [ $done_all = yes ] && return 0
    sleep 0.1
  done
  netns_fail "the lab did not get ready and announced within 60 s:
$(cat "$NETNS_WORK"/qvsim-*.err "$NETNS_WORK/peer.log" 2>/dev/null; tail -n 5 "$NETNS_WORK"/events-*.jsonl 2>/dev/null)"
}
