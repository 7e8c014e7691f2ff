#!/usr/bin/env bash
# Installs the build into a private prefix and builds a program against the
# installed SDK, once with pkg-config and once with CMake's find_package.
set -euo pipefail
build=$1 source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$prefix/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
test -f "$prefix/lib/udev/rules.d/70-tarn-camera.rules"
test -f "$prefix/lib/python3/dist-packages/tarnapi.py"
nm -D --defined-only "$libdir/libtarnapi.so.1" | awk '$2 == "T" {print $3}' > "$prefix/versioned"
sed 's/@.*//' "$prefix/versioned" > "$prefix/symbols"
if grep -v '^QN_Usb2' "$prefix/symbols"; then echo "symbols besides QN_Usb2 leave the library" >&2; exit 1; fi
# The first interface keeps its 53 exports; additions carry the version that brought them.
first=$(grep -c '@@TARNAPI_1$' "$prefix/versioned" || true)
[[ $first -eq 53 ]] || { echo "expected 53 exports of TARNAPI_1, found $first" >&2; exit 1; }
grep -qx 'QN_Usb2GetFrameInfo@@TARNAPI_1.1' "$prefix/versioned" || { echo "QN_Usb2GetFrameInfo not in TARNAPI_1.1" >&2; exit 1; }
for f in QN_Usb2EnumCameras QN_Usb2InitSerial; do
  grep -qx "$f@@TARNAPI_1.2" "$prefix/versioned" || { echo "$f not in TARNAPI_1.2" >&2; exit 1; }
done
for f in QN_Usb2SetStatistics QN_Usb2GetFrameStats; do
  grep -qx "$f@@TARNAPI_1.3" "$prefix/versioned" || { echo "$f not in TARNAPI_1.3" >&2; exit 1; }
done
grep -qx 'QN_Usb2SetDeviceChangeCallBack@@TARNAPI_1.4' "$prefix/versioned" || { echo "QN_Usb2SetDeviceChangeCallBack not in TARNAPI_1.4" >&2; exit 1; }
PKG_CONFIG_PATH=$libdir/pkgconfig cc -Wall -Werror "$source/examples/headless_preview.c" \
  $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs tarnapi) -o "$prefix/pc-example"
"$(dirname "$0")/build_consumer.sh" "$source" "$prefix/consumer" -DCMAKE_PREFIX_PATH="$prefix"
echo "installed SDK usable through pkg-config and find_package"
