# Shared by scripts/run and scripts/test: install what is missing, then build.
# Sourced, not run.

TINDRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Debian packages the build, the simulated lab and the tests need, counted
# from a minimal Debian 12 root (debootstrap --variant=minbase): check a change
# here with scripts/test --fresh-root. file and dpkg-dev (dpkg-shlibdeps) let
# CPack scan the program's libraries for the package's dependencies; netbase
# brings /etc/protocols and /etc/services, without which lxi-tools' RPC
# library cannot reach a VXI-11 device.
TINDRA_PACKAGES=(
  build-essential cmake pkg-config file dpkg-dev netbase
  libwxgtk3.2-dev libx11-dev
  googletest libgtest-dev
  nlohmann-json3-dev libzip-dev libssl-dev libtirpc-dev rpcsvc-proto
  xvfb xauth xdotool x11-apps imagemagick
  python3 python3-pyvisa python3-pyvisa-py lxi-tools tshark
  libavahi-client-dev avahi-daemon avahi-utils dbus-daemon dbus-bin iproute2 python3-zeroconf
  util-linux umockdev libumockdev-dev
  clang libclang-rt-14-dev
  desktop-file-utils man-db
  ansible-core openssh-server openssh-client
  ccache
)

tindra_log() { printf '== %s\n' "$*" >&2; }

# Installs only what is missing, so a machine that has everything runs no
# apt-get at all and prints nothing.
tindra_install_packages() {
  local missing=()
  local pkg
  for pkg in "${TINDRA_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]}; run as root or install them with apt-get" >&2
    return 1
  fi
  tindra_log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Compiles go through ccache: a second build of the same sources (another
# clone, the next CI run, a build folder made afresh) takes the objects from
# its cache. Paths are taken relative to the tree, so a clone anywhere hits.
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR="$TINDRA_ROOT" CCACHE_NOHASHDIR=1

# tindra_build DIR [extra cmake options...] [--target TARGET...]
# Builds everything, or only the targets named after --target.
tindra_build() {
  local dir="$1"; shift
  local options=() targets=()
  while [ $# -gt 0 ]; do
    if [ "$1" = --target ]; then
      shift
      targets=("$@")
      break
    fi
    options+=("$1")
    shift
  done
  tindra_log "building in $dir (a first build takes several minutes; log: $dir/build.log)"
  cmake -S "$TINDRA_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Debug "${options[@]}" >/dev/null
  cmake --build "$dir" -j2 ${targets[@]+--target "${targets[@]}"} -- --no-print-directory >"$dir/build.log" 2>&1 || {
    tail -n 60 "$dir/build.log" >&2
    return 1
  }
}
