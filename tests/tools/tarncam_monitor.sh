#!/usr/bin/env bash
# tarncam monitor against a camsim program whose slot is unplugged and
# plugged back through its commands: one timed line per event, and Ctrl+C
# ends it cleanly.
#   tarncam_monitor.sh CAMSIM TARNCAM
set -euo pipefail
camsim=$1 tarncam=$2
dir=$(mktemp -d)
pids=()
trap '((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
export QN_CAMERA_DIR=$dir/cams
mkfifo "$dir/commands"
"$camsim" --dir "$QN_CAMERA_DIR" --slots 2,4 --serial 2=PLUG-2 --serial 4=STAYS-4 --unthrottled \
  <"$dir/commands" >"$dir/camsim.out" &
pids+=($!)
exec 3>"$dir/commands"
for _ in $(seq 200); do grep -q serving "$dir/camsim.out" && break; sleep 0.05; done

"$tarncam" monitor >"$dir/events" &
monitor=$!
pids+=($monitor)
# Waits until the events file holds $1 lines.
lines() { for _ in $(seq 200); do (($(wc -l <"$dir/events") >= $1)) && return; sleep 0.05; done; }
lines 1
echo "unplug 2" >&3
lines 2
echo "replug 2" >&3
lines 3
kill -INT "$monitor"
wait "$monitor"
pids=("${pids[@]:0:1}")

cat "$dir/events"
mapfile -t got <"$dir/events"
[[ ${#got[@]} -eq 3 ]]
[[ ${got[0]} == "monitoring camera changes (Ctrl+C ends)" ]]
time='[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{3}'
[[ ${got[1]} =~ ^$time\ removed\ PLUG-2$ ]]
[[ ${got[2]} =~ ^$time\ arrived\ PLUG-2$ ]]
echo "tarncam monitor test passed"
