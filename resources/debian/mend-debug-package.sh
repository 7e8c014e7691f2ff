#!/bin/sh
# Rebuilds a debug package as Debian's own are: md5sums of its own files by
# their paths in the package, and its documents those of the package it
# belongs to (/usr/share/doc/PACKAGE-dbgsym a link to PACKAGE, on which it
# depends).
#   mend-debug-package.sh PACKAGE.ddeb
set -eu
ddeb=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -R "$ddeb" "$tree/root"
package=$(dpkg-deb -f "$ddeb" Package)
mkdir -p "$tree/root/usr/share/doc"
ln -s "${package%-dbgsym}" "$tree/root/usr/share/doc/$package"
(cd "$tree/root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$tree/root/DEBIAN/md5sums"
chmod 644 "$tree/root/DEBIAN/md5sums"
dpkg-deb --root-owner-group --build "$tree/root" "$ddeb" >/dev/null
