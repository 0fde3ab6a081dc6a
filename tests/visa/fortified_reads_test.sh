#!/usr/bin/env bash
# The usbtmc transport's reads stay plain read() calls under Debian's
# hardening flags (the packaged build's), never the __read_chk that
# _FORTIFY_SOURCE makes of a read into a buffer of known size: umockdev 0.17,
# which fakes the nodes in the tests, does not intercept that one. A direct
# read() compiled the same way shows that the flags do bite.
#   fortified_reads_test.sh CXX SOURCE_DIR
set -uo pipefail
cxx=$1 source=$2
command -v dpkg-buildflags >/dev/null || { echo "dpkg-buildflags not found (package dpkg-dev)"; exit 77; }
scratch=$(mktemp -d /tmp/tindra-fortify.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
read -ra flags <<<"$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
compile() { "$cxx" -std=c++17 "${flags[@]}" -I"$source/visa" -c "$1" -o "$2"; }

cat >"$scratch/direct.cpp" <<'CPP'
#include <unistd.h>
#include <cstddef>
long readInto(int fd, std::size_t n) { char buffer[64]; return ::read(fd, buffer, n) + buffer[0]; }
CPP
compile "$scratch/direct.cpp" "$scratch/direct.o" || exit 1
if ! nm -u "$scratch/direct.o" | grep -q __read_chk; then
  echo "these flags do not make __read_chk of a direct read(): nothing to check ($(dpkg-buildflags --get CPPFLAGS))"
  exit 77
fi
compile "$source/visa/usbtmc_transport.cpp" "$scratch/usbtmc.o" || exit 1
if nm -u "$scratch/usbtmc.o" | grep -q __read_chk; then
  echo "FAIL: usbtmc_transport.cpp reads through __read_chk under Debian's hardening flags"
  exit 1
fi
echo "ok: usbtmc_transport.cpp reads through plain read() with $(dpkg-buildflags --get CPPFLAGS)"
