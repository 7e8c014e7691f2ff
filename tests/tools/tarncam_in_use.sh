#!/usr/bin/env bash
# tarncam against a camsim program while another tarncam process holds the
# camera: it says the camera is in use, not that none is attached; --serial
# picks a camera by its serial.
#   tarncam_in_use.sh CAMSIM TARNCAM
set -euo pipefail
camsim=$1 tarncam=$2
dir=$(mktemp -d)
pids=()
trap '((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
export QN_CAMERA_DIR=$dir/cams
"$camsim" --dir "$QN_CAMERA_DIR" --slots 2 --serial HELD-1 --unthrottled >"$dir/ready" &
pids+=($!)
for _ in $(seq 100); do grep -q serving "$dir/ready" && break; sleep 0.05; done

"$tarncam" list | grep -x "camera 0: serial HELD-1" >/dev/null
[[ $("$tarncam" --serial HELD-1 serial) == HELD-1 ]]
if "$tarncam" --serial NOPE serial 2>"$dir/err"; then exit 1; fi
grep -qx "tarncam: cannot open a camera: no camera with the serial NOPE is attached" "$dir/err"
"$tarncam" watch --seconds 60 >/dev/null &
pids+=($!)
for _ in $(seq 200); do "$tarncam" list | grep "in use" >/dev/null && break; sleep 0.05; done
out=$("$tarncam" list)
grep -qx "camera 0: serial HELD-1 (in use)" <<<"$out"
grep -qx "0 free cameras, 1 in use" <<<"$out"
for command in "grab -o x.raw" "serial" "watch --seconds 1"; do
  if "$tarncam" $command >/dev/null 2>"$dir/err"; then exit 1; fi
  grep -qx "tarncam: cannot open a camera: the camera is in use by another program" "$dir/err"
done
if "$tarncam" --serial HELD-1 grab -o x.raw 2>"$dir/err"; then exit 1; fi
grep -qx "tarncam: cannot open a camera: the camera HELD-1 is in use by another program" "$dir/err"

# Gone from the bus: nothing is attached, and the message says so.
kill "${pids[@]}"
wait 2>/dev/null || true
pids=()
[[ $("$tarncam" list) == "no camera attached" ]]
if "$tarncam" serial 2>"$dir/err"; then exit 1; fi
grep -q "no free camera is attached" "$dir/err"
echo "tarncam in-use test passed"
