#!/usr/bin/env bash
# Installs the Debian packages with apt as a user would, uses each of them
# against the installed camsim (a C program built through pkg-config and one
# through CMake's find_package, Python with NumPy, tarncam), purges them and
# checks that nothing of them is left, byte-compiled files included.
# It changes the machine's packages, so it runs only as root and only where
# none of them is installed; otherwise it says why and is skipped.
#   package_install.sh DEBS SOURCE    (DEBS: the packages package_contents.sh built)
set -euo pipefail
debs=$1 source=$2
here=$(cd "$(dirname "$0")" && pwd)
packages=(libtarnapi1 libtarnapi-dev python3-tarnapi tarn-tools tarnapp)
skip() { echo "package install: skipped: $*"; exit 77; }
fail() { echo "package install: $*" >&2; exit 1; }
[[ $(id -u) -eq 0 ]] || skip "apt install needs root"
command -v apt-get >/dev/null || skip "no apt-get here"
present() { # those of the packages that dpkg has on the machine, in any state
  { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true; } | awk '$1 !~ /^.n/ {print $2}' | xargs
}
[[ -z $(present) ]] || skip "already installed here: $(present)"

out=$(mktemp -d)
installed=0
cleanup() {
  [[ -n ${camsim:-} ]] && kill "$camsim" 2>/dev/null && wait "$camsim" 2>/dev/null
  ((installed)) && apt-get purge -y -q -o DPkg::Lock::Timeout=300 "${packages[@]}" >/dev/null 2>&1
  rm -rf "$out"
}
trap cleanup EXIT
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@" >"$out/apt.log" 2>&1 ||
    { cat "$out/apt.log" >&2; fail "apt-get $* failed"; }
}
ours() { # every file and folder below /usr that could be one of ours, byte-compiled files included
  { find /usr /etc/udev \( -name '*tarnapi*' -o -name 'libtarnapi*' -o -name 'tarncam' -o -name 'camsim' \
    -o -name 'tarnapp*' -o -name 'tarn-tools' -o -path '/usr/share/tarn' -o -name '70-tarn-camera.rules' \) 2>/dev/null ||
    true; } | sort
}

compgen -G "$debs/*.deb" >/dev/null || fail "no packages in $debs"
ours >"$out/before"
installed=1
apt_get install --no-install-recommends "$debs"/*.deb

cd "$out"
mkdir "$out/cam"
camsim --dir "$out/cam" --slots 1 --serial PKG-TEST --unthrottled >"$out/camsim.log" &
camsim=$!
for _ in $(seq 100); do grep -q serving "$out/camsim.log" && break; sleep 0.05; done
export QN_CAMERA_DIR=$out/cam
unset TARNAPI_LIBRARY PYTHONPATH PYTHONDONTWRITEBYTECODE

# C through pkg-config, then through find_package; both run on the installed library.
cc -Wall -Werror "$source/examples/headless_preview.c" $(pkg-config --cflags --libs tarnapi) -o "$out/pc-example"
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[[ $(ldd "$out/pc-example") =~ "=> "(/usr)?/lib/$arch/libtarnapi\.so\.1\ \( ]] ||
  fail "pkg-config program does not load the installed library"
"$out/pc-example" 1 >/dev/null || fail "pkg-config program failed on camsim"
"$here/build_consumer.sh" "$source" "$out/consumer"
"$out/consumer/build/example" 1 >/dev/null || fail "find_package program failed on camsim"

# Python as root with Debian's interpreter, from the scratch folder that holds
# no module of the project. The module comes byte-compiled; an import as root writes
# the compiled file again when it is missing, which the purge must remove too.
pyc=(/usr/lib/python3/dist-packages/__pycache__/tarnapi.cpython-*.pyc)
[[ -f ${pyc[0]} ]] || fail "the module was not byte-compiled at install"
rm "${pyc[@]}"
/usr/bin/python3 - <<'PY' || fail "Python module failed on camsim"
import numpy, tarnapi
assert tarnapi.__file__ == "/usr/lib/python3/dist-packages/tarnapi.py", tarnapi.__file__
with tarnapi.Camera(width=640, height=480) as cam:
    picture = cam.grab_rgb()
    assert isinstance(picture, numpy.ndarray) and picture.shape == (480, 640, 3), picture.shape
    assert picture.any()
PY
[[ -f ${pyc[0]} ]] || fail "importing as root wrote no byte-compiled file"
[[ $(tarncam list) == *"serial PKG-TEST"* ]] || fail "tarncam list does not show camsim's camera"
# The manual pages, where man is.
if command -v man >/dev/null; then
  for p in tarncam camsim tarnapp; do
    [[ $(MANPAGER=cat man "$p" 2>/dev/null) == *"$p"* ]] || fail "man $p shows no page"
  done
fi

kill "$camsim"
wait "$camsim" 2>/dev/null || true
camsim=
apt_get purge "${packages[@]}"
installed=0
[[ -z $(present) ]] || fail "still known to dpkg after purge: $(present)"
left=$(comm -13 "$out/before" <(ours))
[[ -z $left ]] || fail "left after purge: $left"
echo "packages ${packages[*]}: installed, used on camsim, purged without a trace"
