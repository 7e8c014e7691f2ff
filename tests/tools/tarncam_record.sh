#!/usr/bin/env bash
# tarncam record into each video format: the files and sidecars read back,
# recordings killed with kill -9, and a full disk.
set -euo pipefail
trap 'echo "$0: line $LINENO failed: $BASH_COMMAND" >&2' ERR
tarncam=$1
. "$(dirname "${BASH_SOURCE[0]}")/video_checks.sh"
probe() { ffprobe -v error -count_frames -select_streams v:0 -show_entries "stream=$1" -of csv=p=0 "$2"; }
written() { grep -c ',written$' "$1" || true; }
# The frames of a file against its sidecar, line by line: frame j is the j-th
# written line, a Matroska or MP4 frame at that line's time from the first
# line's (within one tick), an AVI frame numbered as its line; the sidecar
# lists at most one frame more than the file holds.
frames_at_line_times() {
  ffprobe -v error -select_streams v:0 -show_entries stream=time_base:frame=pts -of csv=p=0 "$1" |
    awk -F, -v ext="${1##*.}" -v csv="$2" '
      /\// { split($1, tb, "/"); next }
      $1 != "" { pts[n++] = $1 }
      END {
        while ((getline line < csv) > 0) {
          if (k++ == 0) continue
          split(line, f, ",")
          if (k == 2) t0 = f[2]
          if (f[15] == "written") { time[w] = f[2] - t0; index_[w] = k - 2; w++ }
        }
        if (n > w || w > n + 1) { print "file " n " frames, sidecar " w " written"; exit 1 }
        tick = 1e9 * tb[1] / tb[2]
        for (j = 0; j < n; j++) {
          if (ext == "avi" && pts[j] != index_[j]) { print "frame " j " numbered " pts[j] ", line " index_[j]; exit 1 }
          d = pts[j] * tick - time[j]
          if (ext != "avi" && (d > tick || d < -tick)) { print "frame " j " at " pts[j] * tick " ns, line " time[j]; exit 1 }
        }
      }'
}

header="sequence,monotonic_ns,wall_clock,exposure,gain_r,gain_g,gain_b,x_offset,y_offset,width,height,decimation,triggered,dropped_so_far,status"
for f in "take.avi rawvideo bgr24" "take.mkv ffv1 bgr0" "take.mp4 h264 yuv420p"; do
  set -- $f
  out=$("$tarncam" record 12 -o "$1" --width 640 --height 480 --decimation 2 --exposure 700)
  n=$(sed -n 's/.* \([0-9]*\) written.*/\1/p' <<<"$out")
  [[ $(probe codec_name,width,height,pix_fmt,nb_read_frames "$1") == "$2,320,240,$3,$n" ]]
  [[ -z $(decode_errors "$1") ]]
  csv=$1.frames.csv
  [[ $(head -1 "$csv") == "$header" ]]
  # One written line per frame in the file, in the bus's order, with the
  # settings the frames were taken with.
  [[ $(written "$csv") == "$n" ]]
  awk -F, 'NR > 1 && ($1 <= prev || $4 != 700 || $10 != 320 || $11 != 240 || $12 != 2 || $3 !~ /^20[0-9-]+T[0-9:]+\.[0-9][0-9][0-9]Z$/) { exit 1 } NR > 1 { prev = $1 }' "$csv"
done

# kill -9: every frame the sidecar listed a second before is in the file,
# and every frame in the file is listed, at its time (a frame cut short by
# the kill may end the file, listed).
for ext in avi mkv mp4; do
  csv=killed.$ext.frames.csv
  rm -f "killed.$ext" "$csv"
  "$tarncam" record 1000000 -o "killed.$ext" --width 640 --height 480 >/dev/null 2>&1 &
  rec=$!
  for _ in $(seq 200); do [[ $(written "$csv" 2>/dev/null || echo 0) -gt 10 ]] && break; sleep 0.05; done
  before=$(written "$csv")
  sleep 1
  kill -9 $rec
  wait $rec 2>/dev/null || true
  [[ -z $(decode_errors "killed.$ext" -frames:v "$before") ]]
  frames_at_line_times "killed.$ext" "$csv"
  [[ $(probe nb_read_frames "killed.$ext") -ge $before ]]
done

# A full disk ends the recording at once with its own status and a message
# that names the file and the frames it holds.
mkdir -p small
if ! mount -t tmpfs -o size=3m tmpfs small 2>/dev/null; then
  echo "full disk not tested: cannot mount a tmpfs here (needs root)"
  exit 0
fi
trap 'umount -l small' EXIT
for ext in avi mkv; do
  status=0
  "$tarncam" record 100000 -o "small/full.$ext" --width 640 --height 480 >out.txt 2>err.txt || status=$?
  [[ $status == 4 ]]
  grep -q "small/full.$ext: .*No space left on device; the file holds frames 1 to " err.txt
  held=$(sed -n 's/.*frames 1 to \([0-9]*\).*/\1/p' err.txt)
  [[ $held -gt 0 && $(probe nb_read_frames "small/full.$ext") == "$held" ]]
  [[ -z $(decode_errors "small/full.$ext") ]]
  [[ $(written "small/full.$ext.frames.csv") == "$held" ]]
  frames_at_line_times "small/full.$ext" "small/full.$ext.frames.csv"
  rm -f small/*
done
echo "tarncam record test passed"
