#!/bin/sh
# SPDX-License-Identifier: MIT
# package.sh [OUT_DIR]: build the source package in debian/ and its binary
# packages for amd64 and for i386 with dpkg-buildpackage, put the .deb files
# (the -dbgsym ones too), the .dsc and the .changes into OUT_DIR (default
# build/packages), and run lintian on them.
#
# The build runs in a copy of the project's files, OUT_DIR/tree, so that a
# checkout's own build folders stay out of the source package.  The i386
# packages are a Debian cross build (dpkg-buildpackage -ai386), through
# scripts/cross-i386.sh.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/packages}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "${out:?}/tree" "${out:?}/bin" "$out"/*.deb "$out"/*.dsc "$out"/*.changes "$out"/*.buildinfo "$out"/*.tar.*
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
tree=$out/tree/insremque-$version
mkdir -p "$tree"
(cd "$root" && sh scripts/project-files.sh | tar --no-recursion -T - -cf -) | (cd "$tree" && tar -xf -)

jobs=$(nproc 2>/dev/null || echo 2)
export DEB_BUILD_OPTIONS="parallel=$jobs${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}"
(cd "$tree" && dpkg-buildpackage -us -uc) >"$out/amd64.log" 2>&1 || {
    tail -n 40 "$out/amd64.log"
    exit 1
}
(cd "$tree" && sh "$root/scripts/cross-i386.sh" "$out/bin" dpkg-buildpackage -us -uc -B -ai386 -Pcross,nocheck) \
    >"$out/i386.log" 2>&1 || {
    tail -n 40 "$out/i386.log"
    exit 1
}
mv "$out/tree"/*.deb "$out/tree"/*.dsc "$out/tree"/*.changes "$out/tree"/*.buildinfo \
    "$out/tree"/*.tar.* "$out"/
ls "$out"/*.deb
lintian --pedantic --display-info --tag-display-limit 0 --fail-on error,warning,info,pedantic \
    "$out"/*.changes
