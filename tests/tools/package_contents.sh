#!/usr/bin/env bash
# Builds the Debian packages from the build folder into DEBS and checks each
# as apt would see it: what it holds, stripped programs with their debug
# information in the -dbgsym package, its documents and description, the
# SDK's plain paths, and Depends naming exactly what its own files link or load.
#   package_contents.sh BUILD SOURCE DEBS
set -euo pipefail
build=$1 source=$2 debs=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

# An install rule without a component would land in no package.
cmake --install "$build" --component Unspecified --prefix "$out/unspecified" >/dev/null
stray=$(find "$out/unspecified" ! -type d 2>/dev/null || true)
[[ -z $stray ]] || fail "installed files that no package holds: $stray"

rm -rf "$debs"
mkdir -p "$debs"
(cd "$debs" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$debs" >/dev/null)
rm -rf "$debs/_CPack_Packages"
version=$(dpkg-parsechangelog -l "$source/resources/debian/changelog" -S Version)

# Libraries in Debian's multiarch folder.
lib=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
man=usr/share/man/man1
declare -A holds=(
  [libtarnapi1]="$lib/libtarnapi.so.1 usr/lib/udev/rules.d/70-tarn-camera.rules"
  [libtarnapi-dev]="$lib/libtarnapi.so usr/include/qn_usb2.h $lib/pkgconfig/tarnapi.pc
                    $lib/cmake/tarnapi/tarnapiConfig.cmake $lib/cmake/tarnapi/tarnapiTargets.cmake"
  [python3-tarnapi]="usr/lib/python3/dist-packages/tarnapi.py"
  [tarn-tools]="usr/bin/tarncam usr/bin/camsim $man/tarncam.1.gz $man/camsim.1.gz"
  [tarnapp]="usr/bin/tarnapp $man/tarnapp.1.gz usr/share/applications/tarnapp.desktop
             usr/share/icons/hicolor/scalable/apps/tarnapp.svg usr/share/tarn/translations/LangCHI.qm"
)
# The GStreamer plug-in is built where GStreamer's development files are.
[[ -f $build/gst-plugins/libgsttarn.so ]] && holds[gstreamer1.0-tarn]="$lib/gstreamer-1.0/libgsttarn.so"
built=$(for d in "$debs"/*.deb; do dpkg-deb -f "$d" Package; done | sort | xargs)
[[ $built == "$(printf '%s\n' "${!holds[@]}" | sort | xargs)" ]] || fail "built packages: $built"

# Each package alone, and all of them in one tree as once installed.
declare -A deb
for d in "$debs"/*.deb; do
  p=$(dpkg-deb -f "$d" Package)
  deb[$p]=$d
  mkdir -p "$out/pkg" "$out/dbg"
  dpkg-deb -x "$d" "$out/pkg/$p"
  dpkg-deb -x "$d" "$out/root"
  [[ $(dpkg-deb -f "$d" Version) == "$version" ]] || fail "$p has version $(dpkg-deb -f "$d" Version), resources/debian/changelog $version (add an entry)"
done
for d in "${deb[@]}"; do dpkg-deb -c "$d"; done | awk '$1 !~ /^d/ {print $6}' | sort | uniq -d | grep . &&
  fail "paths in two packages"

for p in "${!holds[@]}"; do
  tree=$out/pkg/$p
  for f in ${holds[$p]} usr/share/doc/$p/copyright usr/share/doc/$p/changelog.gz; do
    [[ -e $tree/$f || -L $tree/$f ]] || fail "$p lacks /$f"
  done
  # gzip -9n: maximum compression flag, no file name, no time stamp.
  log=$tree/usr/share/doc/$p/changelog.gz
  gzip -t "$log" || fail "$p: changelog.gz is not gzip"
  read -r flags t1 t2 t3 t4 xfl < <(od -An -tu1 -j3 -N6 "$log")
  ((!(flags & 8) && t1 + t2 + t3 + t4 == 0 && xfl == 2)) || fail "$p: changelog.gz not made by gzip -9n"
  zcat "$log" >"$out/changelog"
  [[ $(dpkg-parsechangelog -l "$out/changelog" -S Version) == "$version" ]] || fail "$p: changelog version"

  description=$(dpkg-deb -f "${deb[$p]}" Description)
  grep -qE ' ;|;[^ ]' <<<"$description" && fail "$p: description has a joined CMake list: $description"
  [[ $(head -1 <<<"$description") == *[a-z]* && $(wc -l <<<"$description") -ge 2 ]] || fail "$p: description '$description'"

  # Programs and libraries stripped, their debug information in <package>-dbgsym under the build id.
  # grep reads to the end: a grep -q that quits early fails the pipe by SIGPIPE under pipefail.
  while read -r elf; do
    name=${elf#"$tree"}
    readelf -S "$elf" | grep '\.debug_info' >/dev/null && fail "$p: $name is not stripped"
    readelf -S "$elf" | grep '\.gnu_debuglink' >/dev/null || fail "$p: $name has no debug link"
    id=$(readelf -n "$elf" | awk '/Build ID/ {print $3}')
    ddeb=("$debs/$p-dbgsym_${version}_"*.ddeb)
    [[ -f ${ddeb[0]} ]] || fail "$p has programs but no -dbgsym package"
    dpkg-deb -x "${ddeb[0]}" "$out/dbg/$p"
    debug=$out/dbg/$p/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [[ -f $debug ]] && readelf -S "$debug" 2>/dev/null | grep '\.debug_info' >/dev/null || fail "$p: no debug information for $name"
  done < <(find "$tree" -type f -exec sh -c 'head -c4 "$1" | grep -q ELF' _ {} \; -print)
done

# The library answers to its SONAME; no program points back into the build.
soname=$(objdump -p "$out/root/$lib/libtarnapi.so.1" | awk '$1 == "SONAME" {print $2}')
[[ $soname == libtarnapi.so.1 ]] || fail "SONAME is '$soname'"
for p in tarnapp tarncam camsim; do
  rpath=$(readelf -d "$out/root/usr/bin/$p" | awk '/R(UN)?PATH/ {print $NF}')
  [[ $rpath != *"$build"* ]] || fail "$p keeps the build's RPATH"
done
grep -q '^Exec=tarnapp' "$out/root/usr/share/applications/tarnapp.desktop" || fail "desktop entry"

# The SDK's files print plain installed paths.
pc() { PKG_CONFIG_LIBDIR=$out/root/$lib/pkgconfig PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 pkg-config "$@" tarnapi; }
printed=$(pc --cflags --libs | xargs)
[[ $printed == "-I/usr/include -L/$lib -ltarnapi" ]] || fail "pkg-config prints '$printed'"
mkdir "$out/consumer"
cat > "$out/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(tarnapi 1 REQUIRED)
get_target_property(inc tarn::tarnapi INTERFACE_INCLUDE_DIRECTORIES)
get_target_property(lib tarn::tarnapi LOCATION)
message(STATUS "tarnapi: ${inc} ${lib}")
CMAKE
found=$(cmake -S "$out/consumer" -B "$out/consumer/build" -DCMAKE_FIND_ROOT_PATH="$out/root" \
  -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY -DCMAKE_PREFIX_PATH=/usr | sed -n 's/^-- tarnapi: //p')
[[ $found == "$out/root/usr/include $out/root/$lib/libtarnapi.so.$version" ]] || fail "CMake package gives '$found'"

# Depends: exactly one entry for each thing the package's files link or load.
owner() { # the package that holds the library named by a SONAME
  local so=$1 p path
  for p in "${!holds[@]}"; do [[ -e $out/pkg/$p/$lib/$so ]] && { echo "$p (>= $version)"; return; }; done
  path=$(ldconfig -p | awk -v n="$so" '$1 == n && !found {print $NF; found = 1}')
  [[ -n $path ]] || fail "$so is not on this system"
  p=$(dpkg -S "$(realpath "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null) || fail "no package holds $so"
  echo "${p%%:*}"
}
needs() { # what the files of a package link or load, one entry a line
  local p=$1 tree=$out/pkg/$1 f
  while read -r f; do
    needed=$(objdump -p "$f" | awk '$1 == "NEEDED" {print $2}')
    for so in $needed; do owner "$so"; done
    # A Qt program opens its windows through a platform plug-in.
    if [[ $f == */bin/* && $needed == *libQt6Gui.so* ]]; then echo qt6-qpa-plugins; fi
  done < <(find "$tree" -type f -exec sh -c 'head -c4 "$1" | grep -q ELF' _ {} \; -print)
  # The Chinese translation is drawn with a CJK font.
  if [[ -n $(find "$tree" -name '*.qm') ]]; then echo "fonts-noto-cjk | fonts-wqy-microhei"; fi
  # The development link name needs the very library it points to.
  for f in $(find "$tree" -path '*/lib/*.so' -type l); do
    owner "$(readlink "$f")" | sed "s/>=/=/"
  done
  # Python modules: the interpreter, the modules they import beyond the
  # standard library, the libraries they open through ctypes. Asked of
  # Debian's interpreter, which the package is for.
  while read -r f; do
    echo python3
    /usr/bin/python3 - "$f" <<'PY'
import ast, importlib.util, sys
tree = ast.parse(open(sys.argv[1]).read())
for node in ast.walk(tree):
    names = [a.name for a in node.names] if isinstance(node, ast.Import) else \
            [node.module] if isinstance(node, ast.ImportFrom) and node.module and not node.level else []
    for name in names:
        top = name.split(".")[0]
        if top not in sys.stdlib_module_names:
            spec = importlib.util.find_spec(top)
            print("module", spec.origin if spec else "(not installed) " + top)
PY
    grep -o 'lib[A-Za-z0-9_+-]*\.so\.[0-9]*' "$f" | sort -u | while read -r so; do owner "$so"; done
  done < <(find "$tree" -name '*.py') | while read -r first rest; do
    if [[ $first == module ]]; then
      p=$(dpkg -S "$rest" 2>/dev/null) || fail "no package holds the Python module $rest"
      echo "${p%%:*}"
    else
      echo "$first${rest:+ $rest}"
    fi
  done
}
for p in "${!holds[@]}"; do
  want=$(needs "$p" | sort -u)
  # Versions of system libraries are dpkg-shlibdeps's business; ours are checked in full.
  have=$(dpkg-deb -f "${deb[$p]}" Depends | sed 's/, /\n/g' | sed -E '/^libtarnapi/!s/ \([^)]*\)//g' | sort -u)
  [[ $want == "$have" ]] || fail "$p: Depends does not match what its files link or load:
$(diff <(echo "$want") <(echo "$have") | sed -n 's/^</  missing:/p; s/^>/  unneeded:/p')"
done

# Byte-compiled at install and removed before removal, as Debian's Python packages do.
dpkg-deb -e "${deb[python3-tarnapi]}" "$out/control"
grep -q 'py3compile -p python3-tarnapi' "$out/control/postinst" || fail "postinst does not byte-compile"
grep -q 'py3clean -p python3-tarnapi' "$out/control/prerm" || fail "prerm does not remove the byte-compiled files"
echo "packages ${!holds[*]}: contents, debug symbols, documents and dependencies as declared"
