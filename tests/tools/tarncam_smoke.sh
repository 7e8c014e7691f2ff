#!/usr/bin/env bash
# tarncam as a user runs it: every command once, outputs checked.
set -euo pipefail
trap 'echo "$0: line $LINENO failed: $BASH_COMMAND" >&2' ERR
tarncam=$1
. "$(dirname "${BASH_SOURCE[0]}")/video_checks.sh"
out=$("$tarncam" list)
grep -q "camera 0: serial TOOLS-TEST" <<<"$out"
grep -q "2 free cameras" <<<"$out"
[[ $("$tarncam" serial) == TOOLS-TEST ]]
"$tarncam" grab -o raw.raw --width 640 --height 480 --decimation 2 >/dev/null
[[ $(stat -c %s raw.raw) == $((320 * 240)) ]]
"$tarncam" grab -o pic.bmp --width 642 --height 480 >/dev/null
[[ $(identify -format '%w %h' pic.bmp) == "642 480" ]]
"$tarncam" record 3 -o rec --width 320 --height 240 >/dev/null
for i in 1 2 3; do [[ $(identify -format '%w %h' rec000$i.bmp) == "320 240" ]]; done
# An AVI file: 1280 x 1024 with 2 x 2 sub-sampling gives a 640 x 512 stream.
"$tarncam" record 5 -o take.AVI --width 1280 --height 1024 --decimation 2 >/dev/null
probe() { ffprobe -v error -count_frames -select_streams v:0 -show_entries "stream=$1" -of csv=p=0 "$2"; }
[[ $(probe width,height,pix_fmt,nb_read_frames take.AVI) == "640,512,bgr24,5" ]]
[[ -z $(decode_errors take.AVI) ]]
# Ctrl+C ends a recording and keeps a complete file.
rm -f long.avi
"$tarncam" record 1000000 -o long.avi --width 320 --height 240 >/dev/null 2>&1 &
rec=$!
for _ in $(seq 100); do [[ $(stat -c %s long.avi 2>/dev/null || echo 0) -gt 2000000 ]] && break; sleep 0.05; done
kill -INT $rec
status=0
wait $rec || status=$?
[[ $status == 130 ]]
[[ $(probe nb_read_frames long.avi) -gt 5 ]]
[[ -z $(decode_errors long.avi) ]]
grep -q idx1 long.avi  # the index is written when the recording ends
# Output captured first: grep -q leaving early would end tarncam by SIGPIPE.
out=$("$tarncam" watch --seconds 1)
grep -q "frame rate" <<<"$out"
# Long enough for a first full frame under the sanitizers as well.
out=$("$tarncam" watch --seconds 5 --stats)
grep -Eq "focus +[0-9]+\.[0-9].*at 255: R +[0-9.]+%" <<<"$out"
# Bad input is refused with a message and a usage status.
if "$tarncam" grab --decimation 3 2>err.txt; then exit 1; fi
grep -q "decimation must be 1, 2, 4 or 8" err.txt
if "$tarncam" record 0 2>/dev/null; then exit 1; fi
echo "tarncam smoke test passed"
