#!/usr/bin/env bash
# tarncam record --on-motion against camsim with the lens cap put on and
# taken off (a window clear of the scene's moving object): each event in its
# own numbered file holding the frames from before the motion, or all in one
# file with --append; too much memory asked is refused.
#   tarncam_motion.sh CAMSIM TARNCAM
set -euo pipefail
camsim=$1 tarncam=$2
. "$(dirname "${BASH_SOURCE[0]}")/video_checks.sh"
work=$(mktemp -d)
trap 'status=$?; ((status)) && cat out.txt >&2; exec 7>&- 2>/dev/null || true; kill $sim 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
mkfifo ctl
"$camsim" --dir cam <ctl >sim.log &
sim=$!
exec 7>ctl
for _ in $(seq 100); do grep -q serving sim.log 2>/dev/null && break; sleep 0.05; done
export QN_CAMERA_DIR=$work/cam
# Mean brightness of each frame, one a line.
# Each stored frame once: a variable-rate file must not be filled up to a fixed rate.
levels() { ffmpeg -nostdin -v error -i "$1" -vf scale=1:1 -vsync passthrough -f rawvideo -pix_fmt gray - | od -v -An -tu1 -w1; }
frames() { ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
wait_for() { for _ in $(seq "$3"); do grep -q "$1" "$2" && return 0; sleep 0.05; done; return 1; }
# Sets the lens cap (1 on, 0 off) once; the event must follow.
cap() {
  echo "dark 0 $1" >&7
  wait_for "event $2 into" out.txt 400
}

# Lens cap on, then off once the first event has ended.
events() {
  "$tarncam" record --on-motion --pre 1 --post 0.4 --events 2 --seconds 60 --y 600 \
    --width 320 --height 240 "$@" >out.txt 2>&1 &
  rec=$!
  wait_for "waiting for motion" out.txt 400
  sleep 1.2
  cap 1 1
  wait_for "^still" out.txt 400
  sleep 1.2
  cap 0 2
  wait $rec
}

events -o ev.mkv
for k in 1 2; do
  [[ -z $(decode_errors ev000$k.mkv) ]]
  [[ $(frames ev000$k.mkv) == $(grep -c ',written$' ev000$k.mkv.frames.csv) ]]
done
# Each event holds frames from before the change that started it (kept in
# memory) and after it: lit and dark ones.
both() { levels "$1" | sort -n >l; (($(head -1 l) < 15 && $(tail -1 l) > 30)); }
both ev0001.mkv
both ev0002.mkv

# --append: both events in one file.
events -o all.mkv --append
[[ ! -e all0001.mkv ]]
[[ $(frames all.mkv) == $(grep -c ',written$' all.mkv.frames.csv) ]]
both all.mkv

# Keeping an hour of full frames is more than a quarter of the memory.
status=0
"$tarncam" record --on-motion --pre 3000 --post 1 -o big.mkv >out.txt 2>&1 || status=$?
[[ $status == 1 ]]
grep -q "more than a quarter of the memory" out.txt
[[ ! -e big0001.mkv ]]
echo "tarncam motion test passed"
