#!/usr/bin/env bash
# tarncam timelapse: pictures and a video file on a fixed schedule, each with
# its sidecar; an unplugged camera leaves dropped lines and the series goes
# on; Ctrl+C keeps what was taken.
#   tarncam_timelapse.sh CAMSIM TARNCAM
set -euo pipefail
camsim=$1 tarncam=$2
work=$(mktemp -d)
trap 'status=$?; ((status)) && cat out.txt >&2; exec 7>&- 2>/dev/null || true; kill $sim 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
mkfifo ctl
"$camsim" --dir cam --unthrottled <ctl >sim.log &
sim=$!
exec 7>ctl
for _ in $(seq 100); do grep -q serving sim.log 2>/dev/null && break; sleep 0.05; done
export QN_CAMERA_DIR=$work/cam
column() { awk -F, -v c="$1" 'NR > 1 { print $c }' "$2"; }
status() { column 15 "$1"; }

# Pictures: one file per written line, numbered by its shot; the times of the
# written shots keep to the schedule.
mkdir pics
"$tarncam" timelapse --interval 0.1 --count 6 -o pics/s.png --width 320 --height 240 >out.txt
[[ $(status pics/s.png.frames.csv | wc -l) == 6 ]]
k=0
for s in $(status pics/s.png.frames.csv); do
  k=$((k + 1))
  f=$(printf 'pics/s%04d.png' $k)
  if [[ $s == written ]]; then
    [[ $(ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$f") == "png,320,240" ]]
  else
    [[ ! -e $f ]]
  fi
done
# Shot k is never taken before start + k x interval (the first shot is at
# the start or later).
awk -F, 'NR == 2 { t0 = $2 } NR > 2 && $15 == "written" && $2 - t0 < (NR - 2) * 100000000 - 100000000 { exit 1 }' pics/s.png.frames.csv

# One video file: a frame for each written line.
"$tarncam" timelapse --interval 0.05 --count 8 -o v.mkv --width 320 --height 240 >out.txt
written=$(status v.mkv.frames.csv | grep -c written)
[[ $written -ge 1 ]]
[[ $(ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of csv=p=0 v.mkv) == "ffv1,$written" ]]

# Unplugged for a second: the shots of the gap are dropped lines, later shots
# are taken again.
"$tarncam" timelapse --interval 0.1 --count 60 -o gap.bmp --width 320 --height 240 >out.txt &
tl=$!
for _ in $(seq 400); do (($(grep -c ',written$' gap.bmp.frames.csv 2>/dev/null || true) >= 3)) && break; sleep 0.05; done
echo "unplug 0" >&7
sleep 1
echo "replug 0" >&7
wait $tl
lines=$(status gap.bmp.frames.csv | tr '\n' ' ')
[[ $(wc -w <<<"$lines") == 60 ]]
[[ $lines =~ written.*dropped.*written ]]
[[ $(ls gap0*.bmp | wc -l) == $(grep -o written <<<"$lines" | wc -l) ]]

# Ctrl+C: exit status 130, the shots taken stay with their lines.
status=0
"$tarncam" timelapse --interval 0.1 --count 1000 -o cut.png --width 320 --height 240 >out.txt &
tl=$!
for _ in $(seq 100); do [[ -e cut0003.png ]] && break; sleep 0.05; done
kill -INT $tl
wait $tl || status=$?
[[ $status == 130 ]]
n=$(ls cut0*.png | wc -l)
[[ $n -ge 3 && $(status cut.png.frames.csv | grep -c written) == "$n" && $(status cut.png.frames.csv | wc -l) -lt 1000 ]]

# Bad arguments: usage errors.
for args in "--interval 0 --count 3 -o x.png" "--interval 1 --count 0 -o x.png" "--interval 1 --count 3" \
            "--interval 1 --count 3 -o x.txt"; do
  status=0
  "$tarncam" timelapse $args >/dev/null 2>&1 || status=$?
  [[ $status != 0 ]]
done
echo "tarncam timelapse test passed"
