# A test network of network namespaces, sourced by the namespace tests and the
# discovery benchmark. Nothing here touches the machine's own network: every
# interface lives in a namespace made here, and all of them go when the
# caller's EXIT trap runs netns_down.
#
#   <P>s  the switch: bridges brA (198.18.1.0/24) and brB (198.18.2.0/24)
#   <P>t  the tool's side: ethA 198.18.1.1 on brA, ethB 198.18.2.1 on brB
#   <P>a  lab devices of subnet A: eth0 198.18.1.10-17
#   <P>b  lab devices of subnet B: eth0 198.18.2.10-17
#   <P>z  an independent mDNS peer (python3-zeroconf): eth0 198.18.1.50
#
# 198.18.0.0/15 is the range set aside for benchmark networks. The tool's side
# and both device namespaces run a D-Bus daemon and an Avahi daemon of their
# own (private configuration, socket and pid paths).
#
# Use: netns_require (skips with status 77, or fails under CI=true, when the
# machine cannot make namespaces), then netns_up WORKDIR, netns_exec NS CMD...
# and netns_down in an EXIT trap. A test with a network of its own takes
# netns_require_namespaces, netns_add, netns_link, netns_start and netns_down,
# after setting NETNS_WORK and NETNS_PREFIX.

NETNS_SKIP=77
NETNS_PIDS=""
NETNS_LIST=""

netns_fail() { echo "FAIL: $*" >&2; exit 1; }

# Skips where the machine cannot make network namespaces; never under CI.
netns_require_namespaces() {
  why=""
  if [ "$(id -u)" -ne 0 ]; then
    why="needs root to make network namespaces"
  elif ! command -v ip >/dev/null; then
    why="needs ip (iproute2)"
  else
    probe="qvprobe$$"
    if ! ip netns add "$probe" 2>/dev/null; then
      why="this machine cannot make network namespaces (ip netns add failed)"
    elif ! ip -n "$probe" link add qvbr type bridge 2>/dev/null ||
         ! ip -n "$probe" link add qvv0 type veth peer name qvv1 2>/dev/null; then
      why="this machine cannot make bridges or veth pairs in a namespace"
    fi
    ip netns del "$probe" 2>/dev/null || true
  fi
  if [ -n "$why" ]; then
    if [ "${CI:-}" = "true" ]; then
      netns_fail "$why (CI must run the namespace tests)"
    fi
    echo "SKIP: $why" >&2
    exit $NETNS_SKIP
  fi
}

# netns_require_namespaces, and the daemons and peers of the discovery lab.
netns_require() {
  netns_require_namespaces
  for tool in avahi-daemon avahi-browse dbus-daemon dbus-send lxi /usr/bin/python3; do
    command -v "$tool" >/dev/null || netns_fail "$tool is not installed (scripts/test installs it)"
  done
  /usr/bin/python3 -c 'import zeroconf' 2>/dev/null || netns_fail "python3-zeroconf is not installed"
}

netns_exec() { ns=$1; shift; ip netns exec "$NETNS_PREFIX$ns" "$@"; }

# The D-Bus system bus of namespace NS, for Avahi and its clients there.
netns_bus() { echo "unix:path=$NETNS_WORK/dbus-$1.sock"; }

netns_add() {
  ip netns add "$NETNS_PREFIX$1" || netns_fail "cannot make namespace $NETNS_PREFIX$1"
  NETNS_LIST="$NETNS_LIST $NETNS_PREFIX$1"
  ip -n "$NETNS_PREFIX$1" link set lo up
}

# netns_link NS IFNAME BRIDGE ADDRESS...: a veth from the switch's BRIDGE to
# IFNAME in NS, with the addresses (/24, broadcast set).
netns_link() {
  ns=$1 ifname=$2 bridge=$3; shift 3
  port="$ns$ifname"
  ip -n "${NETNS_PREFIX}s" link add "$port" type veth peer name "$ifname" netns "$NETNS_PREFIX$ns" ||
    netns_fail "cannot link $ns to $bridge"
  ip -n "${NETNS_PREFIX}s" link set "$port" master "$bridge" up
  for address in "$@"; do
    ip -n "$NETNS_PREFIX$ns" addr add "$address/24" brd + dev "$ifname"
  done
  ip -n "$NETNS_PREFIX$ns" link set "$ifname" up
}

netns_start() { # NS LOG CMD...: in the background, pid remembered
  ns=$1 log=$2; shift 2
  ip netns exec "$NETNS_PREFIX$ns" "$@" >"$log" 2>&1 &
  NETNS_PIDS="$NETNS_PIDS $!"
  LAST_PID=$!
}

# D-Bus and Avahi in namespace NS, Avahi on interfaces IFACES (comma list)
# under host name HOST. Waits until Avahi runs.
netns_start_avahi() {
  ns=$1 ifaces=$2 host=$3
  cat >"$NETNS_WORK/dbus-$ns.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>$(netns_bus "$ns")</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
  cat >"$NETNS_WORK/avahi-$ns.conf" <<CONF
[server]
host-name=$host
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=$ifaces
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF
  netns_start "$ns" "$NETNS_WORK/dbus-$ns.log" dbus-daemon --config-file="$NETNS_WORK/dbus-$ns.conf" --nofork --nopidfile
  for _ in $(seq 100); do [ -S "$NETNS_WORK/dbus-$ns.sock" ] && break; sleep 0.05; done
  [ -S "$NETNS_WORK/dbus-$ns.sock" ] || netns_fail "D-Bus of $ns did not start: $(cat "$NETNS_WORK/dbus-$ns.log")"
  # A private /run in this mount namespace: Avahi's pid file and socket stay
  # apart from the machine's and from the other namespaces' daemons.
  netns_start "$ns" "$NETNS_WORK/avahi-$ns.log" env DBUS_SYSTEM_BUS_ADDRESS="$(netns_bus "$ns")" \
    sh -c 'mount -t tmpfs qvrun /run && exec avahi-daemon -f "$1" --no-chroot --no-drop-root --no-rlimits' \
    avahi "$NETNS_WORK/avahi-$ns.conf"
  for _ in $(seq 200); do
    DBUS_SYSTEM_BUS_ADDRESS=$(netns_bus "$ns") dbus-send --system --print-reply --dest=org.freedesktop.Avahi / \
      org.freedesktop.Avahi.Server.GetState 2>/dev/null | grep -q 'int32 2' && return 0
    sleep 0.05
  done
  netns_fail "Avahi of $ns did not start: $(cat "$NETNS_WORK/avahi-$ns.log")"
}

# Makes the namespaces and links, with a prefix of this process's own.
netns_up() {
  NETNS_WORK=$1
  NETNS_PREFIX="qv$(( $$ % 100000 ))"
  for ns in s t a b z; do netns_add "$ns"; done
  for bridge in brA brB; do
    ip -n "${NETNS_PREFIX}s" link add "$bridge" type bridge
    ip -n "${NETNS_PREFIX}s" link set "$bridge" up
  done
  netns_link t ethA brA 198.18.1.1
  netns_link t ethB brB 198.18.2.1
  netns_link a eth0 brA $(seq -f '198.18.1.%g' 10 17)
  netns_link b eth0 brB $(seq -f '198.18.2.%g' 10 17)
  netns_link z eth0 brA 198.18.1.50
}

# Ends what was started here (by pid), then the namespaces.
netns_down() {
  for pid in $NETNS_PIDS; do kill "$pid" 2>/dev/null || true; done
  for pid in $NETNS_PIDS; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
  done
  for ns in $NETNS_LIST; do ip netns del "$ns" 2>/dev/null || true; done
}
