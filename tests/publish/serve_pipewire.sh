#!/usr/bin/env bash
# tarncam serve --pipewire inside a PipeWire session of its own: the node's
# properties, frames in order in each offered format, two consumers at once,
# a consumer with a format not offered, a control set through PipeWire, and
# the camera unplugged and plugged back.
#   serve_pipewire.sh CAMSIM TARNCAM   (run under with_pipewire.sh)
set -euo pipefail
trap 'echo "$0: line $LINENO failed: $BASH_COMMAND" >&2; tail -n 30 "${dir:-/nonexistent}"/*.out >&2' ERR
camsim=$1 tarncam=$2
dir=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
export QN_CAMERA_DIR=$dir/cams
mkfifo "$dir/commands"
"$camsim" --dir "$QN_CAMERA_DIR" --slots 1 --serial 1=PW-TEST <"$dir/commands" >"$dir/camsim.out" &
pids+=($!)
exec 3>"$dir/commands"
for _ in $(seq 200); do grep -q serving "$dir/camsim.out" && break; sleep 0.05; done

# Waits (up to 20 s) until the serve output holds a line matching $1.
served() { for _ in $(seq 400); do grep -qE "$1" "$dir/serve.out" && return; sleep 0.05; done; cat "$dir/serve.out"; return 1; }

w=320 h=240
"$tarncam" serve --pipewire --width 640 --height 480 --decimation 2 --exposure 400 >"$dir/serve.out" 2>&1 &
serve=$!
pids+=($serve)
served '^serving PW-TEST'
grep -q "^pipewire: camera node tarn-PW-TEST, $w x $h" "$dir/serve.out"

# The node as PipeWire lists it.
pw-dump >"$dir/dump.json"
python3 - "$dir/dump.json" <<'PY'
import json, sys
nodes = [o for o in json.load(open(sys.argv[1]))
         if o.get("type") == "PipeWire:Interface:Node"
         and o["info"]["props"].get("node.name") == "tarn-PW-TEST"]
assert len(nodes) == 1, f"{len(nodes)} nodes named tarn-PW-TEST"
props = nodes[0]["info"]["props"]
want = {"media.class": "Video/Source", "media.role": "Camera", "device.vendor.id": "0x8088"}
for key, value in want.items():
    assert props.get(key) == value, f"{key} = {props.get(key)!r}, not {value!r}"
assert "PW-TEST" in props["node.description"], props["node.description"]
params = nodes[0]["info"]["params"]
formats = {p["format"] for p in params["EnumFormat"]}
assert formats == {"BGR", "I420", "YUY2"}, formats
assert all(p["size"] == {"width": 320, "height": 240} for p in params["EnumFormat"]), params["EnumFormat"]
names = {p.get("name") for p in params["PropInfo"]}
assert {"Exposure", "Red gain", "Green gain", "Blue gain"} <= names, names
props_param = params["Props"][0]
assert props_param.get("exposure") == 400, props_param
PY

# A consumer's frames: their sizes and offsets (the frame numbers), one
# line each, from fakesink's messages.
consume() {  # FORMAT BUFFERS
  timeout 30 gst-launch-1.0 -v pipewiresrc target-object=tarn-PW-TEST num-buffers="$2" \
    ! "video/x-raw,format=$1,width=$w,height=$h" ! fakesink silent=false 2>&1 |
    sed -nE 's/.*chain.*\(([0-9]+) bytes.*offset: ([0-9]+),.*/\1 \2/p'
}
# Frames of the format's size, numbers rising.
check_frames() {  # FILE BYTES COUNT
  local lines
  lines=$(wc -l <"$1")
  ((lines == $3)) || { echo "$lines frames, not $3"; return 1; }
  awk -v bytes="$2" 'NR > 1 && $2 <= last { exit 1 } $1 != bytes { exit 1 } { last = $2 }' "$1"
}
for spec in "BGR $((w * h * 3))" "I420 $((w * h * 3 / 2))" "YUY2 $((w * h * 2))"; do
  read -r format bytes <<<"$spec"
  consume "$format" 6 >"$dir/$format.frames"
  check_frames "$dir/$format.frames" "$bytes" 6 || { echo "format $format"; cat "$dir/$format.frames"; exit 1; }
done

# Two consumers at once, and meanwhile one asking for a format not offered:
# it gets nothing, and the others go on.
timeout 30 gst-launch-1.0 -v pipewiresrc target-object=tarn-PW-TEST \
  ! video/x-raw,format=RGBA ! fakesink silent=false >"$dir/refused.out" 2>&1 &
refused=$!
pids+=($refused)
consume BGR 40 >"$dir/first.frames" &
first=$!
consume BGR 40 >"$dir/second.frames" &
second=$!
wait "$first"
wait "$second"
check_frames "$dir/first.frames" $((w * h * 3)) 40
check_frames "$dir/second.frames" $((w * h * 3)) 40
kill "$refused" 2>/dev/null || true
wait "$refused" 2>/dev/null || true
! grep -q chain "$dir/refused.out" || { echo "a consumer of RGBA got frames"; exit 1; }

# Exposure set through PipeWire reaches the camera.
id=$(pw-dump | python3 -c 'import json,sys
print(next(o["id"] for o in json.load(sys.stdin) if o.get("type") == "PipeWire:Interface:Node"
           and o["info"]["props"].get("node.name") == "tarn-PW-TEST"))')
pw-cli set-param "$id" Props '{ exposure: 900 }' >/dev/null
served 'controls: exposure 900, gains'
served 'frame exposure 900'

# The camera unplugged: the node stays; plugged back, its frames return.
echo "unplug 1" >&3
served 'camera PW-TEST away'
# (Into a file first: grep -q leaving early would cut pw-dump off.)
pw-dump >"$dir/away.json"
grep -q '"node.name": "tarn-PW-TEST"' "$dir/away.json"
echo "replug 1" >&3
served 'camera PW-TEST back'
consume BGR 4 >"$dir/back.frames"
check_frames "$dir/back.frames" $((w * h * 3)) 4

kill -INT "$serve"
wait "$serve"
grep -E '^pipewire: [0-9]+ frames offered' "$dir/serve.out"
pids=("${pids[@]:0:1}")
# Closing the outlet removed the node.
pw-dump >"$dir/after.json"
! grep -q '"node.name": "tarn-PW-TEST"' "$dir/after.json"
echo "serve --pipewire test passed"
