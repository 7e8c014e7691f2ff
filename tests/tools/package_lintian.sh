#!/usr/bin/env bash
# lintian on every package the build made (the .deb files and the -dbgsym
# .ddeb files): no error, and a line per package with what it said.
#   package_lintian.sh DEBS    (DEBS: the packages package_contents.sh built)
set -euo pipefail
debs=$1
command -v lintian >/dev/null || { echo "lintian is not installed (./setup.sh installs it)" >&2; exit 1; }
shopt -s nullglob
packages=("$debs"/*.deb "$debs"/*.ddeb)
((${#packages[@]})) || { echo "lintian: no packages in $debs" >&2; exit 1; }
log=$(mktemp)
trap 'rm -f "$log" "$log.err"' EXIT
# Status 2 is an error tag, counted below; 1 is lintian itself failing.
status=0
lintian --display-info --tag-display-limit 0 "${packages[@]}" >"$log" 2>"$log.err" || status=$?
((status != 1)) || { cat "$log.err" >&2; echo "lintian failed" >&2; exit 1; }
for p in "${packages[@]}"; do
  name=$(dpkg-deb -f "$p" Package)
  printf '%-28s %s\n' "$name" "$(awk -v p="$name" '$2 == p":" {n[$1]++} END {
    printf "%d errors, %d warnings, %d notes", n["E:"], n["W:"], n["I:"] + n["N:"]}' "$log")"
done
grep -E '^[EWI]: ' "$log" || true
if grep -q '^E: ' "$log"; then
  echo "lintian reports errors" >&2
  exit 1
fi
echo "lintian: no errors in ${#packages[@]} packages"
