#!/usr/bin/env bash
# Builds the project on Debian 12 and runs the demo or the tests.
#   ./setup.sh demo   install what is missing, build, run on the simulated camera
#   ./setup.sh test   install what is missing, build, pass every test
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libusb-1.0-0-dev libgtest-dev libgmock-dev libbenchmark-dev
  libumockdev-dev umockdev
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools qt6-image-formats-plugins
  libmagick++-dev libjpeg-dev libpng-dev imagemagick ffmpeg libavformat-dev libavcodec-dev libavutil-dev
  libsimpleini-dev
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    local sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}

case "${1:-}" in
  demo)
    install_missing
    build default
    exec ./tools/demo.sh build/default
    ;;
  test)
    install_missing
    build default
    ctest --preset default
    # The sanitizers: memory errors, undefined behaviour, leaks and data races.
    build asan
    ctest --preset asan
    build tsan
    ctest --preset tsan
    ;;
  *)
    echo "usage: $0 demo|test" >&2
    exit 2
    ;;
esac
