#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks what it holds
# and what it depends on, as apt would see it.
set -euo pipefail
build=$1 source=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "package: $*" >&2; exit 1; }
(cd "$out" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null)
debs=("$out"/tarn_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one tarn_*.deb, found ${debs[*]}"
deb=${debs[0]}

[[ $(dpkg-deb -f "$deb" Package) == tarn ]] || fail "package name"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected=(
  ./usr/lib/libtarnapi.so.1 ./usr/lib/libtarnapi.so ./usr/include/qn_usb2.h
  ./usr/lib/pkgconfig/tarnapi.pc ./usr/lib/cmake/tarnapi/tarnapiConfig.cmake
  ./usr/lib/udev/rules.d/70-tarn-camera.rules
  ./usr/bin/tarnapp ./usr/bin/tarncam ./usr/bin/camsim
  ./usr/share/applications/tarnapp.desktop ./usr/share/icons/hicolor/scalable/apps/tarnapp.svg
  ./usr/share/tarn/translations/LangCHI.qm
)
[[ -f $source/python/tarnapi.py ]] && expected+=(./usr/lib/python3/dist-packages/tarnapi.py)
for f in "${expected[@]}"; do grep -qxF "$f" <<<"$contents" || fail "missing $f"; done

# The library answers to its SONAME; no program points back into the build.
dpkg-deb -x "$deb" "$out/root"
soname=$(objdump -p "$out/root/usr/lib/libtarnapi.so.1" | awk '$1 == "SONAME" {print $2}')
[[ $soname == libtarnapi.so.1 ]] || fail "SONAME is '$soname'"
for p in tarnapp tarncam camsim; do
  rpath=$(readelf -d "$out/root/usr/bin/$p" | awk '/R(UN)?PATH/ {print $NF}')
  [[ $rpath != *"$build"* ]] || fail "$p keeps the build's RPATH"
done
grep -q '^Exec=tarnapp' "$out/root/usr/share/applications/tarnapp.desktop" || fail "desktop entry"

depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 qt6-qpa-plugins libusb-1.0-0 libmagick++-6.q16-8 libavformat59 'fonts-noto-cjk | fonts-wqy-microhei'; do
  grep -qF "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done
# Every library the programs link directly comes from a declared package.
names=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')
for f in "$out"/root/usr/bin/* "$out/root/usr/lib/libtarnapi.so.1"; do
  objdump -p "$f" | awk '$1 == "NEEDED" {print $2}'
done | sort -u | while read -r soname; do
  [[ $soname == libtarnapi.so.* ]] && continue
  path=$(ldconfig -p | awk -v n="$soname" '$1 == n && !found {print $NF; found = 1}')
  [[ -n $path ]] || fail "$soname is not on this system"
  owner=$(dpkg -S "$(realpath "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null) || fail "no package owns $soname"
  pkg=${owner%%:*}
  grep -qxF "$pkg" <<<"$names" || fail "$soname comes from $pkg, which Depends does not name"
done
echo "package $(basename "$deb"): contents and dependencies as declared"
