#!/bin/sh
# The Ansible collection over SSH: Debian's ansible-playbook in a control
# namespace updates the lab devices of two managed hosts, each a network
# namespace with an sshd of its own (Debian's openssh-server, a host key and
# the client's key made here), its own simulated USB bus and the build's
# tindra. The hosts are updated side by side (forks).
#   1. check mode with --diff: would update, shows 1.0.0 -> 1.1.0, and the
#      devices hear nothing but "*IDN?";
#   2. the update: changed on both hosts, the devices install 1.1.0;
#   3. the same again: ok, nothing sent;
#   4. a device locked in its legacy mode fails with its meaning, and the
#      other host's device is still updated.
# Skips (status 77) only where the machine cannot make namespaces; under
# CI=true that is a failure.
# Usage: ansible_ssh_test.sh QVSIM TINDRA LIBDIR FIRMWARE_DIR COLLECTIONS_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../simlab/netns/netns_lab.sh"
qvsim=${1:?usage: $0 QVSIM TINDRA LIBDIR FIRMWARE_DIR COLLECTIONS_DIR}
tindra=${2:?} libdir=${3:?} firmware=${4:?} collections=${5:?}
# The sessions on the hosts start elsewhere: every path absolute.
libdir=$(cd "$libdir" && pwd) firmware=$(cd "$firmware" && pwd) collections=$(cd "$collections" && pwd)
tindra_dir=$(cd "$(dirname "$tindra")" && pwd)

netns_require_namespaces
for tool in /usr/sbin/sshd ssh ssh-keygen ansible-playbook; do
  command -v "$tool" >/dev/null || netns_fail "$tool is not installed (scripts/test installs it)"
done

work=$(mktemp -d /tmp/qvansible-XXXXXX)
NETNS_WORK=$work
NETNS_PREFIX="qa$(( $$ % 100000 ))"
trap 'netns_down; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

# The network: a switch, the control side and two managed hosts, on a range
# that exists only in these namespaces.
for ns in s c h1 h2; do netns_add "$ns"; done
ip -n "${NETNS_PREFIX}s" link add br0 type bridge
ip -n "${NETNS_PREFIX}s" link set br0 up
netns_link c eth0 br0 198.18.3.1
netns_link h1 eth0 br0 198.18.3.11
netns_link h2 eth0 br0 198.18.3.12

# Keys, all made here: the client's, and each host's.
mkdir -m 700 "$work/keys"
ssh-keygen -q -t ed25519 -N '' -C tindra-test-client -f "$work/keys/client"
cp "$work/keys/client.pub" "$work/keys/authorized_keys"
: >"$work/keys/known_hosts"

# The firmware folder's name has blanks, quotes, ';' and '$': it reaches
# the tool as given.
fwdir="$work/firm ware; 'lab' \$HOME"
mkdir "$fwdir"
cp "$firmware/XLD-x_1.1.0.qvu" "$firmware/XLB-x_2.1.0.qvu" "$firmware/XLC2-18_1.1.0.qvu" "$fwdir/"

# usb_device NAME SERIAL MODEL [EXTRA]: a lab device that takes an image at
# once and is off for the lab's usual 3 s.
usb_device() {
  printf '{"name": "%s", "kind": "USB", "resource": "USB0::0x3E71::0x0123::%s::INSTR", "model": "%s",' "$1" "$2" "$3"
  printf ' "serial": "%s", "firmware": "1.0.0", "transfer_rate_bytes_per_s": 0, "flash_time_ms": 1000%s}' "$2" "${4:-}"
}
# pc1: an XLD-33 and an XLB-40 locked in its legacy mode; pc2: an XLD-33
# and an XLC2-18.
{ printf '{"devices": [\n'; usb_device xld 931001 XLD-33; printf ',\n'
  usb_device locked 931002 XLB-40 ', "legacy_locked": true'; printf '\n]}\n'; } >"$work/lab-h1.json"
{ printf '{"devices": [\n'; usb_device xld 932001 XLD-33; printf ',\n'
  usb_device xlc2 932002 XLC2-18; printf '\n]}\n'; } >"$work/lab-h2.json"

# Each host: its lab, and its sshd on its own address. A session gets the
# host's lab and a home in the scratch folder from sshd (SetEnv): the
# playbook knows nothing of the lab.
for host in h1 h2; do
  address=198.18.3.1${host#h}
  home="$work/$host/home"
  mkdir -p "$home/.config" "$work/$host/tmp" "$work/$host/bus"
  netns_start "$host" "$work/qvsim-$host.log" "$qvsim" --quiet --bus "$work/$host/bus" \
    --events "$work/events-$host.jsonl" --ready-file "$work/ready-$host" "$work/lab-$host.json"
  ssh-keygen -q -t ed25519 -N '' -C "tindra-test-$host" -f "$work/keys/host-$host"
  echo "$address $(cat "$work/keys/host-$host.pub")" >>"$work/keys/known_hosts"
  cat >"$work/$host/sshd_config" <<CONF
ListenAddress $address:22
HostKey $work/keys/host-$host
PidFile none
AuthorizedKeysFile $work/keys/authorized_keys
StrictModes no
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitUserEnvironment no
X11Forwarding no
SetEnv PATH=$tindra_dir:/usr/bin:/bin HOME=$home XDG_CONFIG_HOME=$home/.config XDG_STATE_HOME=$home/.local/state TMPDIR=$work/$host/tmp TEMP=$work/$host/tmp QVSIM_BUS=$work/$host/bus LD_LIBRARY_PATH=$libdir
CONF
  # sshd wants its privilege separation folder under /run: a /run of its own.
  netns_start "$host" "$work/sshd-$host.log" sh -c 'mount -t tmpfs qvrun /run && mkdir -m 755 /run/sshd &&
    exec /usr/sbin/sshd -D -e -f "$1"' sshd "$work/$host/sshd_config"
done
for host in h1 h2; do
  for _ in $(seq 600); do
    [ -e "$work/ready-$host" ] && grep -q 'Server listening' "$work/sshd-$host.log" && break
    sleep 0.1
  done
  [ -e "$work/ready-$host" ] || netns_fail "the lab of $host did not start: $(cat "$work/qvsim-$host.log")"
  grep -q 'Server listening' "$work/sshd-$host.log" || netns_fail "sshd of $host did not start: $(cat "$work/sshd-$host.log")"
done

# The control side: nothing of the machine's ssh or Ansible configuration.
mkdir -p "$work/control/tmp" "$work/cp"
cat >"$work/inventory.yml" <<INV
labpcs:
  hosts:
    pc1:
      ansible_host: 198.18.3.11
    pc2:
      ansible_host: 198.18.3.12
  vars:
    ansible_user: root
    ansible_ssh_private_key_file: $work/keys/client
    ansible_python_interpreter: /usr/bin/python3
INV
cat >"$work/ansible.cfg" <<CFG
[defaults]
inventory = $work/inventory.yml
forks = 4
host_key_checking = True
retry_files_enabled = False
local_tmp = $work/control/tmp
[ssh_connection]
ssh_args = -F /dev/null -o UserKnownHostsFile=$work/keys/known_hosts -o StrictHostKeyChecking=yes -o IdentitiesOnly=yes -o ControlMaster=no
control_path_dir = $work/cp
pipelining = True
CFG

# play NAME IMAGES_JSON [ARGS...]: the playbook from the control namespace;
# its output in $work/NAME.out, its status in $status.
play() {
  name=$1 images=$2; shift 2
  status=0
  netns_exec c env -i PATH=/usr/bin:/bin HOME="$work/control" LANG=C.UTF-8 ANSIBLE_CONFIG="$work/ansible.cfg" \
    ANSIBLE_COLLECTIONS_PATH="$collections" ANSIBLE_NOCOLOR=1 \
    ansible-playbook "$here/update_models.yml" "$@" \
    -e "{\"firmware_dir\": \"$fwdir\", \"images\": $images}" >"$work/$name.out" 2>&1 || status=$?
}
# recap NAME HOST CHANGED FAILED: what the run's recap says of HOST.
recap() {
  grep -qE "^$2 +: ok=[0-9]+ +changed=$3 +unreachable=0 +failed=$4 " "$work/$1.out" ||
    { cat "$work/$1.out" >&2; netns_fail "$1: $2 should show changed=$3 failed=$4"; }
}
# events HOST EVENT [DEVICE]: how many such events the host's lab logged.
events() {
  grep "\"event\":\"$2\"" "$work/events-$1.jsonl" | grep -c "\"device\":\"${3:-}" || true
}
xld='{"XLD-33": {"file": "XLD-x_1.1.0.qvu", "version": "1.1.0"}}'

# 1. Check mode: would update on both hosts, the diff shows the versions,
#    and the devices were asked their identity only.
play check "$xld" --check --diff
[ "$status" -eq 0 ] || { cat "$work/check.out" >&2; netns_fail "the check run ended with $status"; }
recap check pc1 1 0
recap check pc2 1 0
[ "$(grep -c '^-version: 1.0.0$' "$work/check.out")" -eq 2 ] && [ "$(grep -c '^+version: 1.1.0$' "$work/check.out")" -eq 2 ] ||
  { cat "$work/check.out" >&2; netns_fail "check mode's diff did not show 1.0.0 -> 1.1.0 on both hosts"; }
for host in h1 h2; do
  [ "$(events "$host" firmware_received)" -eq 0 ] || netns_fail "check mode sent firmware to a device of $host"
  others=$(grep '"event":"command"' "$work/events-$host.jsonl" | grep -v '"text":"\*IDN?"' || true)
  [ -z "$others" ] || netns_fail "check mode sent more than *IDN? to $host's devices: $others"
  grep -q '"event":"command".*"text":"\*IDN?"' "$work/events-$host.jsonl" || netns_fail "check mode never asked $host's devices"
done

# 2. The update: changed on both hosts, each XLD-33 installed 1.1.0.
play update "$xld"
[ "$status" -eq 0 ] || { cat "$work/update.out" >&2; netns_fail "the update run ended with $status"; }
recap update pc1 1 0
recap update pc2 1 0
for host in h1 h2; do
  grep '"event":"version_installed"' "$work/events-$host.jsonl" | grep '"device":"xld"' | grep -q '"version":"1.1.0"' ||
    netns_fail "the XLD-33 of $host did not install 1.1.0"
done

# 3. The same again: ok, nothing sent.
play again "$xld"
[ "$status" -eq 0 ] || { cat "$work/again.out" >&2; netns_fail "the second run ended with $status"; }
recap again pc1 0 0
recap again pc2 0 0
for host in h1 h2; do
  [ "$(events "$host" firmware_received)" -eq 1 ] || netns_fail "the second run sent firmware to $host again"
done

# 4. pc1's XLB-40 is locked in its legacy mode: its task fails with the
#    meaning of status 250; pc2's XLC2-18 is updated all the same.
play locked '{"XLB-40": {"file": "XLB-x_2.1.0.qvu", "version": "2.1.0"},
              "XLC2-18": {"file": "XLC2-18_1.1.0.qvu", "version": "1.1.0"}}'
[ "$status" -ne 0 ] || { cat "$work/locked.out" >&2; netns_fail "a run with a failed host ended with 0"; }
recap locked pc1 0 1
recap locked pc2 1 0
grep -q '"msg": "the device is locked in its legacy mode, or answered that check with an unexpected error"' "$work/locked.out" &&
  grep -q '"rc": 250' "$work/locked.out" ||
  { cat "$work/locked.out" >&2; netns_fail "the locked device's failure did not give its meaning and status 250"; }
[ "$(events h1 firmware_received locked)" -eq 0 ] || netns_fail "the locked device got firmware"
grep '"event":"version_installed"' "$work/events-h2.jsonl" | grep '"device":"xlc2"' | grep -q '"version":"1.1.0"' ||
  netns_fail "pc2's XLC2-18 was not updated beside pc1's failure"

echo "ansible-playbook over SSH: check mode asked *IDN? only, both hosts updated in parallel, the second run was ok, a locked device failed with its meaning while the other host updated"
