#!/usr/bin/env bash
# Runs a command against a camsim program serving in a private folder:
#   with_camsim.sh CAMSIM WORKDIR -- COMMAND [ARGS...]
# The command runs in WORKDIR with QN_CAMERA_DIR set; the simulator stops after.
set -euo pipefail
camsim=$1 workdir=$2
shift 3
dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -p "$workdir"
"$camsim" --dir "$dir" --slots 1,3 --serial TOOLS-TEST --unthrottled > "$dir.ready" &
pid=$!
for _ in $(seq 100); do grep -q serving "$dir.ready" 2>/dev/null && break; sleep 0.05; done
rm -f "$dir.ready"
cd "$workdir"
QN_CAMERA_DIR=$dir "$@"
