#!/usr/bin/env bash
# tarncam serve --rtsp as viewers use it: ffprobe sees the codec and size,
# two ffmpeg viewers decode at once (the second joining late) without an
# error or a time-stamp warning, viewers reconnect, digest authentication
# refuses a wrong password, and an address beyond loopback needs
# credentials or --no-auth.
#   serve_rtsp.sh CAMSIM TARNCAM
set -euo pipefail
if [[ -n ${TARN_PUBLISH_SKIP:-} ]]; then echo "SKIP: $TARN_PUBLISH_SKIP"; exit 77; fi
trap 'echo "$0: line $LINENO failed: $BASH_COMMAND" >&2; tail -n 30 "${dir:-/nonexistent}"/*.out >&2' ERR
camsim=$1 tarncam=$2
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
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
"$camsim" --dir "$QN_CAMERA_DIR" --slots 1,2 --serial 1=RTSP-A --serial 2=RTSP-B >"$dir/camsim.out" &
pids+=($!)
for _ in $(seq 200); do grep -q serving "$dir/camsim.out" && break; sleep 0.05; done

# Waits (up to 20 s) until file $1 holds a line matching $2.
wait_line() { for _ in $(seq 400); do grep -qE "$2" "$1" && return; sleep 0.05; done; cat "$1"; return 1; }
window=(--width 640 --height 480 --decimation 2)

# Open, on loopback, on a free port.
"$tarncam" --serial RTSP-A serve --rtsp 127.0.0.1:0 "${window[@]}" >"$dir/open.out" 2>&1 &
pids+=($!)
wait_line "$dir/open.out" '^serving RTSP-A'
url=$(sed -nE 's|^rtsp: (rtsp://127\.0\.0\.1:[0-9]+/RTSP-A) and .*/camera, H\.264, 320 x 240$|\1|p' "$dir/open.out")
[[ -n $url ]] || { cat "$dir/open.out"; exit 1; }
probe() { timeout 20 ffprobe -v error -rtsp_transport tcp -show_entries stream=codec_name,width,height -of csv=p=0 "$@"; }
[[ $(probe "$url") == "h264,320,240" ]]
[[ $(probe "${url%/RTSP-A}/camera") == "h264,320,240" ]]

# Two viewers, the second joining a second late; each decodes without an
# error, and the first's time stamps stay smooth.
view() {  # URL SECONDS OUT
  timeout 30 ffmpeg -nostdin -v warning -rtsp_transport tcp -i "$1" -t "$2" -enc_time_base -1 -f null - >"$3" 2>&1
}
joined=$(grep -c 'viewer joined' "$dir/open.out" || true)
view "$url" 5 "$dir/viewer1.log" &
v1=$!
for _ in $(seq 400); do (($(grep -c 'viewer joined' "$dir/open.out") > joined)) && break; sleep 0.05; done
sleep 1  # the first viewer is well under way
view "$url" 3 "$dir/viewer2.log" &
v2=$!
wait "$v1"
wait "$v2"
grep -q 'viewer joined.*(2 watching)' "$dir/open.out"
for log in "$dir/viewer1.log" "$dir/viewer2.log"; do
  if [[ -s $log ]]; then echo "--- $log:"; cat "$log"; exit 1; fi
done
# Three reconnects in a row, each decoding frames.
for _ in 1 2 3; do
  timeout 20 ffmpeg -nostdin -v error -rtsp_transport tcp -i "$url" -frames:v 5 -enc_time_base -1 -f null - 2>"$dir/again.log"
  [[ ! -s $dir/again.log ]] || { cat "$dir/again.log"; exit 1; }
done
wait_line "$dir/open.out" 'viewer left from 127.0.0.1 \(0 watching\)'

# With a user and a password from a file: a wrong password is refused, the
# right one watches, and the password shows nowhere in the output.
password=pass-$RANDOM-$RANDOM
printf '%s\n' "$password" >"$dir/password"
"$tarncam" --serial RTSP-B serve --rtsp 127.0.0.1:0 --user viewer --password-file "$dir/password" --mjpeg \
  "${window[@]}" >"$dir/auth.out" 2>&1 &
secured_pid=$!
pids+=($secured_pid)
wait_line "$dir/auth.out" '^serving RTSP-B'
secured=$(sed -nE 's|^rtsp: rtsp://(127\.0\.0\.1:[0-9]+)/RTSP-B .*Motion JPEG, 320 x 240, digest authentication$|\1|p' \
  "$dir/auth.out")
[[ -n $secured ]] || { cat "$dir/auth.out"; exit 1; }
status=0
probe "rtsp://$secured/RTSP-B" >"$dir/anonymous.log" 2>&1 || status=$?
((status != 0)) && grep -q 401 "$dir/anonymous.log"
status=0
probe "rtsp://viewer:wrong@$secured/RTSP-B" >"$dir/wrong.log" 2>&1 || status=$?
((status != 0)) && grep -q 401 "$dir/wrong.log"
[[ $(probe "rtsp://viewer:$password@$secured/RTSP-B") == "mjpeg,320,240" ]]
! grep -q "$password" "$dir/auth.out"

# Beyond loopback: refused without credentials; --no-auth serves, warned.
status=0
"$tarncam" --serial RTSP-B serve --rtsp 0.0.0.0:0 "${window[@]}" >"$dir/wide.out" 2>&1 || status=$?
((status == 2)) && grep -q -- '--no-auth' "$dir/wide.out"
kill -INT "$secured_pid"
wait "$secured_pid"
"$tarncam" --serial RTSP-B serve --rtsp 0.0.0.0:0 --no-auth --seconds 0.5 "${window[@]}" >"$dir/wide.out" 2>&1
grep -q 'warning: serving on 0.0.0.0 without authentication' "$dir/wide.out"
grep -q '^serving RTSP-B' "$dir/wide.out"
echo "serve --rtsp test passed"
