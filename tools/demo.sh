#!/usr/bin/env bash
# The project on the simulated camera: the desktop application when a display
# is there, else the command-line program.
#   tools/demo.sh BUILD_DIR
set -euo pipefail
build=${1:-build/default}

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  cat <<'TEXT'
Starting tarnapp on the simulated camera (no camera needs to be attached).
  - "USB2.0 Camera > Connect" opens the camera and a live video window.
  - The live video window's toolbar and menus pause, stop and restart the
    preview, change the capture size and sub-sampling, gamma and B/W.
  - Right-click the live picture: AWB and AE balance a region you then drag
    with the mouse; CURSOR and CROSS LINE put marks where you click.
  - "Language" switches between English and Chinese.
TEXT
  exec "$build/camapp/tarnapp" --simulate
fi
echo "No display found (DISPLAY is not set): running the command-line demo instead."
work=$(mktemp -d /tmp/tarn-demo.XXXXXX)
sim_pid=
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  rm -rf "$work/sockets"
}
trap cleanup EXIT

mkdir -p "$work/sockets"
# The simulator serves two cameras; its ready line says when they listen.
coproc SIM { exec "$build/camsim/camsim" --dir "$work/sockets" --slots 0,3 --serial QN2-DEMO; }
sim_pid=$SIM_PID
read -r -t 10 ready <&"${SIM[0]}" || { echo "demo: the simulator did not start" >&2; exit 1; }
echo "$ready"
export QN_CAMERA_DIR=$work/sockets

tarncam=$build/tools/tarncam/tarncam
echo "== tarncam list";   "$tarncam" list
echo "== tarncam serial"; "$tarncam" serial
echo "== tarncam grab (full sensor)"
"$tarncam" grab -o "$work/full.raw"
echo "== tarncam grab (640 x 480 window, decimation 2, transposed)"
"$tarncam" grab -o "$work/small.raw" --width 1280 --height 960 --x 384 --y 288 --decimation 2 --transpose
echo "== tarncam grab (colour picture)"
"$tarncam" grab -o "$work/picture.bmp" --width 1600 --height 1200 --x 224 --y 168 --clear-view
ls -l "$work"/*.raw "$work"/*.bmp
echo "demo: frames are in $work"
