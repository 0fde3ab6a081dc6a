#!/usr/bin/env bash
# Builds the Debian packages, unpacks them with dpkg-deb -x and checks what a
# user gets: a program that runs without the build tree, the manual page, the
# menu entry and icons, none of the simulated lab, our VISA for LAN
# instruments in a package of its own, and the Ansible collection in another,
# where Debian's ansible-core finds it, its documentation shown by ansible-doc.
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
debs=("$scratch"/pkg/tindra_*.deb)
visa_debs=("$scratch"/pkg/tindra-visa_*.deb)
ansible_debs=("$scratch"/pkg/tindra-ansible_*.deb)
all_debs=("$scratch"/pkg/*.deb)
[ ${#all_debs[@]} -eq 3 ] && [ -f "${debs[0]}" ] && [ -f "${visa_debs[0]}" ] && [ -f "${ansible_debs[0]}" ] ||
  { echo "FAIL: expected tindra, tindra-visa and tindra-ansible, got: ${all_debs[*]}" >&2; exit 1; }
deb=${debs[0]}
root="$scratch/root"
dpkg-deb -x "$deb" "$root"

# Our VISA for LAN and USB instruments: on the loader's path under its own name, only
# the VISA functions exported, no simulated bus, the loader's cache refreshed.
visa_deb=${visa_debs[0]}
visa_root="$scratch/visa"
dpkg-deb -x "$visa_deb" "$visa_root"
# /usr/lib, or its multiarch folder: both are searched by the loader by default.
visa=$(find "$visa_root/usr/lib" -maxdepth 2 -name libtindra-visa.so | head -n 1)
if [ -z "$visa" ]; then
  fail "no libtindra-visa.so in a folder of the loader: $(dpkg-deb -c "$visa_deb")"
else
  exported=$(nm -D --defined-only "$visa" | awk '{ print $3 }' | grep -v '^vi' || true)
  [ -z "$exported" ] || fail "libtindra-visa.so exports more than the VISA functions: $exported"
  ! grep -q QVSIM_BUS "$visa" || fail "libtindra-visa.so knows the simulated bus"
fi
visa_depends=$(dpkg-deb -f "$visa_deb" Depends)
[[ $visa_depends == *libavahi-client3* ]] || fail "tindra-visa does not depend on Avahi's client library: $visa_depends"
dpkg-deb -I "$visa_deb" triggers 2>/dev/null | grep -q 'activate-noawait ldconfig' ||
  fail "tindra-visa does not refresh the loader's cache"
# The udev rule that lets the user at the desk open the usbtmc nodes, where udev reads packaged rules.
grep -qx 'SUBSYSTEM=="usbmisc", KERNEL=="usbtmc\[0-9\]\*", TAG+="uaccess"' \
  "$visa_root/usr/lib/udev/rules.d/70-tindra-usbtmc.rules" 2>/dev/null ||
  fail "tindra-visa has no udev rule for usbtmc nodes: $(dpkg-deb -c "$visa_deb")"
[[ $(dpkg-deb -f "$deb" Recommends) == *tindra-visa* ]] || fail "tindra does not recommend tindra-visa"

# The Ansible collection: for any architecture, needing Ansible only, under
# the folder Debian's ansible-core searches without configuration; ansible-doc
# shows both modules' documentation from there.
ansible_deb=${ansible_debs[0]}
ansible_root="$scratch/ansible"
dpkg-deb -x "$ansible_deb" "$ansible_root"
[ "$(dpkg-deb -f "$ansible_deb" Architecture)" = all ] || fail "tindra-ansible is not Architecture: all"
[[ $(dpkg-deb -f "$ansible_deb" Depends) == *ansible-core* ]] || fail "tindra-ansible does not depend on ansible-core"
collections=/usr/share/ansible/collections
[ -d "$ansible_root$collections/ansible_collections/tindra/instruments/plugins/modules" ] ||
  fail "tindra-ansible does not hold the collection under $collections: $(dpkg-deb -c "$ansible_deb")"
! dpkg-deb -c "$ansible_deb" | grep -qE '__pycache__|\.pyc$' || fail "tindra-ansible carries compiled Python files"
ansible_home="$scratch/ansible-home"
mkdir -p "$ansible_home"
ansible_env=(env -i PATH=/usr/bin:/bin HOME="$ansible_home" LANG=C.UTF-8 ANSIBLE_NOCOLOR=1)
"${ansible_env[@]}" ansible-config dump >"$scratch/ansible-config" 2>&1
grep -E '^COLLECTIONS_PATHS\(default\) = .*'"'$collections'" "$scratch/ansible-config" >/dev/null ||
  fail "ansible-core does not search $collections by default: $(grep COLLECTIONS_PATHS "$scratch/ansible-config")"
for module in firmware instrument_info; do
  "${ansible_env[@]}" ANSIBLE_COLLECTIONS_PATH="$ansible_root$collections" \
    ansible-doc "tindra.instruments.$module" >"$scratch/doc-$module" 2>&1 || fail "ansible-doc tindra.instruments.$module failed"
  for part in "> TINDRA.INSTRUMENTS.${module^^}" 'OPTIONS' 'EXAMPLES:' 'RETURN VALUES:' "tindra.instruments.$module:"; do
    grep -qF -- "$part" "$scratch/doc-$module" || fail "ansible-doc tindra.instruments.$module lacks \"$part\": $(cat "$scratch/doc-$module")"
  done
done
for option in '= resource' '= firmware' '= version' '- force' '- timeout' '- version_before' '- version_after'; do
  grep -qF -- "$option" "$scratch/doc-firmware" || fail "ansible-doc tindra.instruments.firmware does not document $option"
done
grep -qF -- '- tindra_instruments' "$scratch/doc-instrument_info" || fail "ansible-doc does not document the fact tindra_instruments"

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
echo "packages $(basename "$deb"), $(basename "$visa_deb") and $(basename "$ansible_deb") checked"
