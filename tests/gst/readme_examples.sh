#!/usr/bin/env bash
# Runs the GStreamer examples of the README, as written there, against the
# camsim program: each tarnsrc limited to some frames, windows replaced by
# fakesink (ximagesink where a display answers), the RTP port made private.
#   readme_examples.sh CAMSIM README
set -euo pipefail
camsim=$1 readme=$2
if [[ -n ${TARN_SANITIZED:-} ]]; then
  echo "SKIP: gst-launch-1.0 and Python are not built with the sanitizer, so they cannot load this build's plugin"
  exit 77
fi
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$camsim" --dir "$work/cam" --unthrottled > "$work/ready" &
pids+=($!)
for _ in $(seq 100); do grep -q serving "$work/ready" 2>/dev/null && break; sleep 0.05; done
export QN_CAMERA_DIR=$work/cam
cd "$work"

section=$(awk '/^## GStreamer/ {on = 1; next} /^## / {on = 0} on' "$readme")
mapfile -t launches < <(grep '^    gst-launch-1.0 ' <<<"$section" | sed 's/^    //')
((${#launches[@]} == 4)) || fail "expected 4 gst-launch examples in the README, found ${#launches[@]}"
sink=fakesink
if [[ -n ${DISPLAY:-} ]] && gst-inspect-1.0 ximagesink >/dev/null 2>&1 && xdpyinfo >/dev/null 2>&1; then
  sink=ximagesink
fi
# limited FRAMES LINE: the line with tarnsrc ending after FRAMES frames and
# the window sink replaced.
limited() { sed "s/tarnsrc /tarnsrc num-buffers=$1 /; s/autovideosink/$sink/" <<<"$2"; }

echo "== live picture ($sink) ($SECONDS s)"
eval "timeout 60 $(limited 30 "${launches[0]}")" || fail "live picture"

echo "== H.264 recording ($SECONDS s)"
eval "timeout 120 $(limited 20 "${launches[1]}")" || fail "recording"
probe=$(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=codec_name,width,height,nb_frames,nb_read_frames -of default=noprint_wrappers=1 camera.mp4 \
  2>probe-errors.txt)
echo "$probe"
grep -qx codec_name=h264 <<<"$probe" || fail "not H.264"
grep -qx width=1024 <<<"$probe" && grep -qx height=768 <<<"$probe" || fail "wrong size"
grep -qx nb_frames=20 <<<"$probe" || fail "not 20 frames in the file"
# The file's edit list may hide the first frames from the decoder (how many
# depends on how the live timestamps fell); the others decode cleanly.
decoded=$(sed -n 's/^nb_read_frames=//p' <<<"$probe")
((decoded >= 15)) || fail "only $decoded of the 20 frames decode"
[[ ! -s probe-errors.txt ]] || fail "the frames do not decode cleanly: $(head -3 probe-errors.txt)"

echo "== RTP over UDP ($SECONDS s)"
port=$((20000 + RANDOM % 20000))
receiver=$(sed "s/port=5000/port=$port/; s/autovideosink/identity eos-after=10 ! fakesink/" <<<"${launches[2]}")
eval "timeout 60 $receiver -v" > receiver.log 2>&1 &
rpid=$!
pids+=($rpid)
sleep 1
eval "timeout 60 $(limited 60 "${launches[3]}" | sed "s/port=5000/port=$port/")" > /dev/null || fail "RTP sender"
wait "$rpid" || { cat receiver.log; fail "the RTP receiver did not decode 10 frames"; }
grep -q "fakesink0.GstPad:sink: caps = video/x-raw" receiver.log || fail "no decoded pictures reached the receiver's sink"

echo "== OpenCV ($SECONDS s)"
if ! /usr/bin/python3 -c 'import cv2, sys; sys.exit("GStreamer:                   YES" not in cv2.getBuildInformation())' 2>/dev/null; then
  echo "OpenCV example not run: Debian's python3-opencv with GStreamer is not installed"
  exit 0
fi
code=$(grep '^    ' <<<"$section" | sed -n '/^    import cv2/,/^    cap.release()/p' | sed 's/^    //')
[[ -n $code ]] || fail "no OpenCV example in the README"
/usr/bin/python3 - <<PY || fail "OpenCV example"
$code
assert ok, "no frame"
assert frame.shape == (480, 640, 3), frame.shape
assert frame.mean() > 1, "an empty picture"
print("OpenCV frame", frame.shape)
PY
