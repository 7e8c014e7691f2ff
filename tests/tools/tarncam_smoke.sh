#!/usr/bin/env bash
# tarncam as a user runs it: every command once, outputs checked.
set -euo pipefail
tarncam=$1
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
"$tarncam" watch --seconds 1 | grep -q "frame rate"
# Bad input is refused with a message and a usage status.
if "$tarncam" grab --decimation 3 2>err.txt; then exit 1; fi
grep -q "decimation must be 1, 2, 4 or 8" err.txt
if "$tarncam" record 0 2>/dev/null; then exit 1; fi
echo "tarncam smoke test passed"
