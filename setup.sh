#!/usr/bin/env bash
# Builds the project on Debian 12 and runs the demo or the tests.
#   ./setup.sh demo   install what is missing, build, run on the simulated camera
#   ./setup.sh test   install what is missing, build, pass every test
#   ./setup.sh fuzz   install what is missing, build the fuzz preset, run each target briefly
#   ./setup.sh format install what is missing, check the C/C++ formatting
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache mold
  libusb-1.0-0-dev libgtest-dev libgmock-dev libbenchmark-dev
  libumockdev-dev umockdev
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools qt6-image-formats-plugins
  libtiff-dev dcraw libraw-bin
  libmagick++-dev libjpeg-dev libpng-dev imagemagick ffmpeg libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libsimpleini-dev
  clang-14 clang libclang-rt-14-dev clang-format-14
  fonts-noto-cjk qt6-translations-l10n
  poppler-utils python3-numpy file help2man lintian
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps
  gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-x gstreamer1.0-libav python3-gi python3-opencv
  pipewire pipewire-bin wireplumber gstreamer1.0-pipewire libpipewire-0.3-dev libgstrtspserver-1.0-dev
  gir1.2-gst-rtsp-server-1.0 dbus
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null || missing+=("$p")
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
# Each fuzz target for a short while from its seeds; a crash, an input that
# takes more memory or time than a sound reader needs, or a broken preset
# fails. New inputs go to a scratch folder, not into the seeds.
fuzz_briefly() {
  local seconds=${TARN_FUZZ_SECONDS:-20} scratch
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' RETURN
  for target in build/fuzz/fuzz/*_fuzz; do
    local name seeds
    name=$(basename "$target" _fuzz)
    seeds=fuzz/corpus/$name
    mkdir -p "$scratch/$name"
    echo "setup: fuzzing $name for ${seconds}s"
    # shellcheck disable=SC2046
    LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp "$target" -max_total_time="$seconds" -print_final_stats=0 $(fuzz_limits "$name") "$scratch/$name" \
      $([[ -d $seeds ]] && echo "$seeds") >"$scratch/$name.log" 2>&1 || { tail -40 "$scratch/$name.log"; return 1; }
  done
}
# Memory (MB, the sanitizers' share included) and seconds per input that a
# sound reader stays well within; the peaks seen in long runs are far lower.
fuzz_limits() {
  case $1 in
    picture_decode) echo "-rss_limit_mb=1024 -timeout=10" ;;
    camera_answers) echo "-rss_limit_mb=1024 -timeout=10" ;;
    frame_convert | overlay_bitmap) echo "-rss_limit_mb=768 -timeout=5" ;;
    *) echo "-rss_limit_mb=512 -timeout=5" ;;
  esac
}
check_format() {
  git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format-14 --dry-run -Werror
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
  fuzz)
    install_missing
    build fuzz
    fuzz_briefly
    ;;
  format)
    install_missing
    check_format
    ;;
  *)
    echo "usage: $0 demo|test|fuzz|format" >&2
    exit 2
    ;;
esac
