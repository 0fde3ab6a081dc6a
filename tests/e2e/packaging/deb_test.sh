#!/usr/bin/env bash
# Builds the Debian package, unpacks it with dpkg-deb -x and checks what a user
# gets: a program that runs without the build tree, the manual page, the menu
# entry and icons, and none of the simulated lab.
#   deb_test.sh BUILD_DIR CPACK SOURCE_DIR
set -uo pipefail
build=$1 cpack=$2 source=$3

scratch=$(mktemp -d /tmp/tindra-deb-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi
debs=("$scratch"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one .deb, got: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
root="$scratch/root"
dpkg-deb -x "$deb" "$root"

# Dependencies come from the scan of the program's shared libraries.
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libwxgtk3.2* && $depends == *libc6* ]] || fail "Depends lacks the scanned libraries: $depends"

# The lab's stand-ins would answer for real devices: they must never ship.
lab_files=$(dpkg-deb -c "$deb" | grep -E 'qvsim|qvfwgen|libQv|simlab|\.qvu' || true)
[ -z "$lab_files" ] || fail "the package carries the simulated lab: $lab_files"

tindra="$root/usr/bin/tindra"
[ -x "$tindra" ] || fail "no usr/bin/tindra in the package"
# No run path: an installed program must not look into a build tree (or the
# current folder) for driver libraries.
if readelf -d "$tindra" | grep -qE 'R(UN)?PATH'; then
  fail "the installed program has a run path: $(readelf -d "$tindra" | grep -E 'R(UN)?PATH')"
fi

# A command line the program rejects: usage text, status 255, no window.
home="$scratch/home"
mkdir -p "$home"
run=(env -u TMP -u LD_LIBRARY_PATH HOME="$home" TEMP="$home" XDG_CONFIG_HOME="$home/.config")
[ -n "${DISPLAY:-}" ] || run+=(xvfb-run -a)
"${run[@]}" "$tindra" -l abc >"$scratch/out" 2>&1
status=$?
[ "$status" -eq 255 ] || fail "tindra -l abc ended with $status, expected 255: $(cat "$scratch/out")"
grep -q "Usage:" "$scratch/out" || fail "tindra -l abc printed no usage: $(cat "$scratch/out")"

# The manual page renders without a warning and lists every return code.
page="$root/usr/share/man/man1/tindra.1.gz"
if [ -f "$page" ]; then
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$scratch/man.txt" 2>"$scratch/man.err" \
    || fail "man -l could not render the page"
  [ ! -s "$scratch/man.err" ] || fail "man -l warns: $(cat "$scratch/man.err")"
  for code in $(sed -nE 's/^ *RET_[A-Z_]+ *= *(-?[0-9]+).*/\1/p' "$source/src/app/retcodes.h"); do
    shown=$(( code & 255 ))
    grep -qE "^ {7}$shown( |$)" "$scratch/man.txt" || fail "the manual page does not explain exit status $shown ($code)"
  done
else
  fail "no manual page at usr/share/man/man1/tindra.1.gz"
fi

desktop="$root/usr/share/applications/tindra.desktop"
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "tindra.desktop does not validate"
else
  fail "no menu entry usr/share/applications/tindra.desktop"
fi
for size in 16x16 32x32 48x48 128x128; do
  [ -s "$root/usr/share/icons/hicolor/$size/apps/tindra.png" ] || fail "no $size icon"
done

[ "$failures" -eq 0 ] || exit 1
echo "package $(basename "$deb") checked"
