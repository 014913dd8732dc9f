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
#
# What the build needs (the Build-Depends of debian/control, for each
# architecture, lintian, and the i386 tools) is installed first when run
# as root; otherwise it names the command that installs it, and stops.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

# unmet [OPTIONS]: the Build-Depends that dpkg-checkbuilddeps OPTIONS finds
# unmet, one a line, as apt-get satisfy takes them.
unmet() {
    # shellcheck disable=SC2086 # the architecture's options, split
    (cd "$root" && dpkg-checkbuilddeps "$@" 2>&1 >/dev/null) |
        sed -n 's/.*Unmet build dependencies: //p' |
        awk '{ for (i = 1; i <= NF; i++) {
                   if (open || $i ~ /^\(/) cur = cur " " $i; else { if (cur != "") print cur; cur = $i }
                   if ($i ~ /^\(/) open = 1
                   if ($i ~ /\)$/) open = 0
               }
               if (cur != "") print cur }'
}
# prerequisites: what is missing, one a line.  A Build-Depends that only the
# i386 build lacks is an i386 package (libstdc++6:i386, from which
# dpkg-shlibdeps takes the 32-bit program's dependency), and so is one that
# both lack and that is a library of each architecture's own (Multi-Arch:
# same, libdw-dev); the others are the build machine's tools.
prerequisites() {
    installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }
    command -v i686-linux-gnu-g++ >/dev/null || installed g++-multilib || echo g++-multilib
    for tool in dpkg-buildpackage:dpkg-dev lintian:lintian i686-linux-gnu-objcopy:binutils-i686-linux-gnu; do
        command -v "${tool%%:*}" >/dev/null || echo "${tool#*:}"
    done
    command -v dpkg-checkbuilddeps >/dev/null || return 0
    native=$(unmet)
    [ -z "$native" ] || echo "$native"
    unmet -ai386 -Pcross,nocheck | while read -r dependency; do
        if echo "$native" | grep -qxF "$dependency" &&
            ! apt-cache show --no-all-versions "${dependency%% *}" 2>/dev/null | grep -qx 'Multi-Arch: same'; then
            continue
        fi
        echo "$dependency" | sed 's/^\([^ :]*\)/\1:i386/'
    done
}
missing=$(prerequisites | sort -u)
if [ -n "$missing" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "package.sh: installing $(echo "$missing" | paste -sd' ')"
        dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
        apt-get update -qq
        echo "$missing" | tr '\n' '\0' |
            DEBIAN_FRONTEND=noninteractive xargs -0 apt-get satisfy -y -qq --no-install-recommends >/dev/null
    else
        echo "package.sh needs what is not installed; as root, run:"
        echo "    dpkg --add-architecture i386 && apt-get update &&"
        echo "    apt-get satisfy --no-install-recommends $(echo "$missing" | sed "s/.*/'&'/" | paste -sd' ')"
        exit 1
    fi
fi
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
