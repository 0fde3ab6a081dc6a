#!/usr/bin/env bash
# scripts/test --fresh-root [--quick]: runs the two commands' promise on a
# fresh machine. Builds a throw-away minimal Debian 12 root (debootstrap
# --variant=minbase bookworm, from this machine's own apt sources), clones the
# committed HEAD of this tree into a folder only root may enter inside it
# (mktemp -d, mode 0700), runs scripts/test there as root without a display,
# and removes the root afterwards, whatever happens.
#
# The root's mounts (proc, sys, dev/pts, dev/shm) live in a mount namespace of
# the run's own and everything it starts in a PID namespace of its own: when
# the run ends, however it ends, the kernel stops every process it left and
# drops every mount, so nothing is left behind and the removal of the root
# never reaches into a mounted /proc or /dev. The packages are installed first
# (scripts/test's own installer, on the machine's network); the tests then run
# in a network namespace of their own with only a loopback device, so their
# loopback addresses, port 111 and X displays never meet the tests of the
# machine itself or of another fresh root running beside them.
# Needs root, about 4 GB in ${TMPDIR:-/var/tmp} and the network to the Debian mirror.
set -euo pipefail
source "$(dirname "$0")/common.sh"

usage() { echo "usage: scripts/test --fresh-root [--quick]" >&2; exit 2; }
test_args=()
for arg in "$@"; do
  case "$arg" in
    --quick) test_args+=(--quick) ;;
    *) usage ;;
  esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "scripts/test --fresh-root: run as root (debootstrap, chroot and the root's mounts need it)" >&2
  exit 1
fi

elapsed() { local s=$(( $(date +%s) - $1 )); printf '%dm%02ds' $((s / 60)) $((s % 60)); }
started=$(date +%s)

# What the fresh root is made with: debootstrap and git on this machine.
host_missing=()
command -v debootstrap >/dev/null || host_missing+=(debootstrap)
command -v git >/dev/null || host_missing+=(git)
command -v ip >/dev/null || host_missing+=(iproute2)
if [ ${#host_missing[@]} -gt 0 ]; then
  tindra_log "installing ${host_missing[*]} on this machine"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${host_missing[@]}" >/dev/null
fi

head=$(git -C "$TINDRA_ROOT" rev-parse HEAD)
if [ -n "$(git -C "$TINDRA_ROOT" status --porcelain --untracked-files=no)" ]; then
  tindra_log "note: uncommitted changes are not part of the run; it tests the committed HEAD"
fi

# This machine's apt sources for Debian 12, as "site suite component" lines.
debian_sources() {
  apt-get indextargets --format '$(TARGET_OF) $(SITE) $(RELEASE) $(COMPONENT)' 2>/dev/null |
    awk '$1 == "deb" && $3 ~ /^bookworm(-|$)/ { print $2, $3, $4 }' | sort -u
}
sources=$(debian_sources)
if [ -z "$sources" ]; then
  apt-get update -qq >/dev/null
  sources=$(debian_sources)
fi
mirror=$(awk '$2 == "bookworm" { print $1; exit }' <<<"$sources")
if [ -z "$mirror" ]; then
  echo "scripts/test --fresh-root: this machine's apt sources have no Debian 12 (bookworm) entry to build the root from" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/tindra-fresh-root.XXXXXX")
root="$work/root"
runner=""

# Mounts under the work folder in this namespace (none, unless something
# outside the run's own namespaces put one there), deepest first.
mounts_under_work() {
  awk -v w="$work/" 'index($5 "/", w) == 1 { print $5 }' /proc/self/mountinfo | sort -r
}
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [ -n "$runner" ] && kill -0 "$runner" 2>/dev/null; then
    # The namespaces' first process: its end stops everything the run started.
    kill -KILL "$runner" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
  fi
  local mnt
  for mnt in $(mounts_under_work); do umount --lazy "$mnt" 2>/dev/null || true; done
  if [ -n "$(mounts_under_work)" ]; then
    echo "scripts/test --fresh-root: something is still mounted under $work; left it in place" >&2
  else
    rm -rf --one-file-system "$work"
    tindra_log "fresh root removed"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'echo; tindra_log "interrupted"; exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Runs a command in a mount and PID namespace of its own (with --net also in a
# network namespace), in the background so that a signal to this script is
# handled at once.
in_namespaces() {
  local net=()
  [ "$1" = --net ] && { net=(--net); shift; }
  unshare "${net[@]}" --mount --propagation private --pid --fork --kill-child -- "$@" &
  runner=$!
  local status=0
  wait "$runner" || status=$?
  runner=""
  return "$status"
}

tindra_log "making a minimal Debian 12 root in $root from $mirror (log: debootstrap.log there, removed at the end)"
mkdir -p "$root"
if ! in_namespaces debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
  tail -n 30 "$work/debootstrap.log" >&2
  echo "scripts/test --fresh-root: debootstrap failed" >&2
  exit 1
fi
# The machine's own Debian sources (updates and security as well), and what
# an installed machine has besides: its name and its resolver.
awk '{ key = $1 " " $2; comps[key] = comps[key] " " $3 } END { for (k in comps) print "deb " k comps[k] }' \
  <<<"$sources" | sort >"$root/etc/apt/sources.list"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
cp -L /etc/hosts "$root/etc/hosts"
tindra_log "root ready after $(elapsed "$started"): $(du -sh --one-file-system "$root" | cut -f1)"

# The tree, cloned into a folder only root may enter, like a home folder or
# what mktemp -d makes: tests that run a program as another user must not
# need anything from it.
parent=$(chroot "$root" mktemp -d)
tree="$parent/tindra"
git clone -q --no-hardlinks "$TINDRA_ROOT" "$root$tree"
git -C "$root$tree" checkout -q --detach "$head"
tindra_log "cloned $(git -C "$root$tree" log -1 --format='%h %s' | cut -c1-72) into $tree (folder mode $(stat -c %a "$root$parent"))"

# In the root, as root, without a display: mounts what an installed machine
# has, brings up the loopback device of a private network ($1 = private), and
# runs the rest of the command line in the root.
in_root='
  set -e
  [ "$1" = private ] && ip link set lo up
  root=$2; shift 2
  # The root becomes a mount point of its own: "ip netns exec" and "ip -n"
  # make / a slave mount, which fails where / is a plain folder.
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 CI=true bash -c "cd \"\$0\" && exec \"\$@\"" "$@"
  exit $?'

tindra_log "installing the packages with scripts/test's own installer"
status=0
in_namespaces bash -c "$in_root" _ machine "$root" "$tree" \
  bash -c 'source scripts/lib/common.sh && tindra_install_packages' || status=$?
[ "$status" -eq 0 ] && tindra_log "packages installed after $(elapsed "$started")"
tests_started=$(date +%s)
if [ "$status" -eq 0 ]; then
  tindra_log "running scripts/test${test_args[*]:+ ${test_args[*]}} in the fresh root, on a network of its own, as root, without a display, CI=true"
  in_namespaces --net bash -c "$in_root" _ private "$root" "$tree" scripts/test "${test_args[@]}" || status=$?
fi
tindra_log "scripts/test${test_args[*]:+ ${test_args[*]}} in the fresh root: $([ "$status" -eq 0 ] && echo passed || echo "FAILED (status $status)") after $(elapsed "$tests_started") (total $(elapsed "$started"))"
if [ "$status" -ne 0 ]; then
  # The root goes; what tells why it failed stays.
  kept=$(mktemp -d "${TMPDIR:-/var/tmp}/tindra-fresh-root-logs.XXXXXX")
  (cd "$root$tree" && find . -maxdepth 4 \( -name build.log -o -path '*/Testing/Temporary/*.log' \
      -o -path '*/Testing/shuffled/*' -o -path './build-fuzz/logs/*' \) -type f -print0 |
    xargs -0r cp --parents -t "$kept") || true
  tindra_log "the run's build and test logs are kept in $kept"
fi
exit "$status"
