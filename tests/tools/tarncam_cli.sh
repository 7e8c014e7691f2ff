#!/usr/bin/env bash
# tarncam as a Unix tool: grab's formats and where it writes, help and
# version, messages naming the bad option, the controls kept between runs.
set -euo pipefail
trap 'echo "$0: line $LINENO failed: $BASH_COMMAND" >&2' ERR
tarncam=$1 camsim=$2
export XDG_CONFIG_HOME=$PWD/config  # the controls are kept here, not in the user's folder
rm -rf config ./*.part
win=(--width 64 --height 48)
raw_bytes=$((64 * 48))

# The file's format follows its extension (any case) or --format.
while read -r name want; do
  rm -f "$name"
  "$tarncam" grab -o "$name" "${win[@]}" >/dev/null
  [[ $(file -b "$name") == "$want"* ]] || { echo "$name: $(file -b "$name")" >&2; exit 1; }
done <<'CASES'
still.png PNG image data, 64 x 48, 8-bit/color RGB
still.JPG JPEG image data
still.jpeg JPEG image data
still.bmp PC bitmap, Windows 3.x format, 64 x 48 x 24
still.tif TIFF image data
still.dng TIFF image data
CASES
"$tarncam" grab -o still.raw "${win[@]}" >/dev/null
[[ $(stat -c %s still.raw) == "$raw_bytes" ]]
"$tarncam" grab -o named.dat --format png "${win[@]}" >/dev/null
[[ $(file -b named.dat) == "PNG image data"* ]]
# An odd row length: the picture is not skewed (as the BMP of the library shows it).
"$tarncam" grab -o odd.png --width 66 --height 48 >/dev/null
"$tarncam" grab -o odd.bmp --width 66 --height 48 >/dev/null
[[ $(compare -metric AE odd.png odd.bmp null: 2>&1) -lt 100 ]]

# An unknown extension is refused with the list, and nothing is written.
status=0
"$tarncam" grab -o still.gif "${win[@]}" 2>err.txt || status=$?
[[ $status == 2 && ! -e still.gif ]]
grep -q '\.png, \.jpg, \.bmp, \.tif, \.dng or \.raw' err.txt

# Standard output takes the picture, the messages go to standard error.
"$tarncam" grab -o - --format png "${win[@]}" 2>msg.txt >out.png
[[ $(file -b out.png) == "PNG image data, 64 x 48"* ]]
grep -q 'wrote standard output' msg.txt
if "$tarncam" grab -o - "${win[@]}" >/dev/null 2>err.txt; then exit 1; fi
grep -q -- '--format' err.txt

# A regular file is replaced whole; a symbolic link, a FIFO and a device are written as they are.
echo old >regular.raw
"$tarncam" grab -o regular.raw "${win[@]}" >/dev/null
[[ $(stat -c %s regular.raw) == "$raw_bytes" && ! -e regular.raw.part ]]
rm -f target.raw link.raw
echo old >target.raw
ln -s target.raw link.raw
"$tarncam" grab -o link.raw "${win[@]}" >/dev/null
[[ -L link.raw && $(stat -c %s target.raw) == "$raw_bytes" ]]
rm -f pipe.raw
mkfifo pipe.raw
cat pipe.raw >from-pipe.raw &
reader=$!
"$tarncam" grab -o pipe.raw "${win[@]}" >/dev/null
wait $reader
[[ -p pipe.raw && $(stat -c %s from-pipe.raw) == "$raw_bytes" ]]
status=0
"$tarncam" grab -o /dev/full --format png "${win[@]}" >/dev/null 2>err.txt || status=$?
[[ $status == 1 && -c /dev/full ]]
grep -q 'cannot write /dev/full: No space left on device' err.txt

# Each command's --help is its usage; every option and format of grab is in the help.
for command in list serial grab record timelapse watch bench monitor controls get set; do
  out=$("$tarncam" "$command" --help)
  [[ $out == "usage: tarncam [--serial S] $command"* ]] || { echo "$command --help: $out" >&2; exit 1; }
done
help=$("$tarncam" --help)
for word in --output --format --average --external --timeout --width --height --x --y --decimation --exposure \
  --gain --transpose --blue-first --clear-view --serial --version --json .png .jpg .bmp .tif .dng .raw; do
  grep -q -- "$word" <<<"$help" || { echo "the help does not name $word" >&2; exit 1; }
done
[[ $("$tarncam" --version) =~ ^tarncam\ [0-9]+\.[0-9]+\.[0-9]+$ ]]
[[ $("$camsim" --version) =~ ^camsim\ [0-9]+\.[0-9]+\.[0-9]+$ ]]

# A bad command line names the option and the value, with status 2.
while IFS='|' read -r args message; do
  status=0
  # shellcheck disable=SC2086
  "$tarncam" $args >/dev/null 2>err.txt || status=$?
  [[ $status == 2 ]] && grep -qF -- "$message" err.txt || { echo "tarncam $args: $status $(cat err.txt)" >&2; exit 1; }
done <<'CASES'
watch --seconds -2|bad value for --seconds: -2
bench --seconds|missing value after --seconds
list --bogus|unknown option --bogus
serial extra|unexpected argument extra
grab --width 5000|bad value for --width: 5000
grab --format gif|bad value for --format: gif
grab --gain 1,2|bad value for --gain: 1,2
set exposure=0|bad value for exposure: 0
set decimation=3|bad value for decimation: 3
set nothing=1|unknown control nothing
get bogus|unknown control bogus
frobnicate|unknown command frobnicate
CASES

# Controls: listed with range, step, default and value; set once, used by later commands.
"$tarncam" controls >controls.txt
grep -Eq '^ *exposure \(int *\) : min=1 max=10000 step=1 +default=500 +value=500 ' controls.txt
grep -Eq '^ *decimation \(menu *\) : min=1 max=8 values=1,2,4,8' controls.txt
"$tarncam" set exposure=800 gain_red=20 gamma=1.5
[[ $("$tarncam" get exposure gain_red gamma) == $'exposure=800\ngain_red=20\ngamma=1.5' ]]
# All or nothing: one bad value keeps every old one.
if "$tarncam" set exposure=900 gain_blue=64 2>/dev/null; then exit 1; fi
if "$tarncam" set x=2000 width=100 2>/dev/null; then exit 1; fi
[[ $("$tarncam" get exposure x width) == $'exposure=800\nx=0\nwidth=2048' ]]
"$tarncam" grab -o set.dng "${win[@]}" >/dev/null
grep -aq 'exposure=800 gain=20,25,50' set.dng
"$tarncam" grab -o override.dng --exposure 700 "${win[@]}" >/dev/null
grep -aq 'exposure=700 gain=20,25,50' override.dng
"$tarncam" set exposure=default
[[ $("$tarncam" get exposure) == exposure=500 ]]
# The same for scripts, as JSON.
"$tarncam" controls --json | python3 -c '
import json, sys
controls = {c["name"]: c for c in json.load(sys.stdin)["controls"]}
assert controls["gain_red"]["value"] == 20 and controls["gain_red"]["default"] == 35, controls["gain_red"]
assert controls["exposure"]["min"] == 1 and controls["exposure"]["step"] == 1, controls["exposure"]
assert controls["decimation"]["values"] == [1, 2, 4, 8], controls["decimation"]'
[[ $("$tarncam" get gain_red exposure --json) == '{"gain_red": 20, "exposure": 500}' ]]
"$tarncam" list --json | python3 -c '
import json, sys
cameras = json.load(sys.stdin)
assert [(c["serial"], c["in_use"]) for c in cameras] == [("TOOLS-TEST", False)] * 2, cameras'
echo "tarncam command line test passed"
