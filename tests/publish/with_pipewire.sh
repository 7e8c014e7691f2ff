#!/usr/bin/env bash
# Runs a command inside a PipeWire session of its own: a private
# XDG_RUNTIME_DIR, a D-Bus session bus, pipewire and wireplumber, all
# stopped after. Exit 77 (skipped) when a component is not installed.
#   with_pipewire.sh COMMAND [ARGS...]
set -euo pipefail
if [[ -n ${TARN_PUBLISH_SKIP:-} ]]; then echo "SKIP: $TARN_PUBLISH_SKIP"; exit 77; fi
if [[ ${1:-} != --inside ]]; then
  for tool in dbus-run-session pipewire wireplumber pw-dump pw-cli gst-launch-1.0; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed (packages pipewire, pipewire-bin, wireplumber, dbus)"
      exit 77
    fi
  done
  if ! gst-inspect-1.0 pipewiresrc >/dev/null 2>&1; then
    echo "SKIP: GStreamer's pipewiresrc is missing (package gstreamer1.0-pipewire)"
    exit 77
  fi
  runtime=$(mktemp -d)
  trap 'rm -rf "$runtime"' EXIT
  export XDG_RUNTIME_DIR=$runtime
  # No desktop's configuration or state leaks in.
  export XDG_CONFIG_HOME=$runtime/config XDG_STATE_HOME=$runtime/state
  unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY
  dbus-run-session -- "$0" --inside "$@"
  exit
fi
shift
log=$XDG_RUNTIME_DIR/daemons.log
pids=()
stop() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap stop EXIT
pipewire >>"$log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [[ -S $XDG_RUNTIME_DIR/pipewire-0 ]] && break; sleep 0.05; done
[[ -S $XDG_RUNTIME_DIR/pipewire-0 ]] || { echo "pipewire did not start:"; cat "$log"; exit 1; }
wireplumber >>"$log" 2>&1 &
pids+=($!)
# The session manager is up once it shows as a client.
for _ in $(seq 200); do pw-cli ls Client 2>/dev/null | grep -q wireplumber && break; sleep 0.05; done
status=0
"$@" || status=$?
if ((status)) && ((status != 77)); then
  echo "--- pipewire and wireplumber said:"
  tail -n 40 "$log"
fi
exit "$status"
