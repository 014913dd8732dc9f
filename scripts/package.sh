#!/bin/sh
# SPDX-License-Identifier: MIT
# package.sh [OUT_DIR]: build the Debian packages libinsremque1,
# libinsremque-dev and insremque-check for amd64 and for i386 with Debian's build flags, into
# OUT_DIR (default build/packages), and run lintian on them.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/packages}
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p "$out"
out=$(cd "$out" && pwd)
# Debian's flags, with all of its hardening.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
for arch in amd64 i386; do
    m=""
    [ "$arch" = i386 ] && m="-m32 "
    # One static and one shared tree; the packages take both.
    for kind in static shared; do
        shared=OFF
        [ "$kind" = shared ] && shared=ON
        dir=$out/$arch-$kind
        rm -rf "$dir"
        cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
            -DBUILD_TESTING=OFF -DINSREMQUE_BUILD_EXAMPLES=OFF -DINSREMQUE_DEBIAN_PACKAGE=ON \
            -DBUILD_SHARED_LIBS=$shared "-DCMAKE_C_FLAGS=$m$flags" "-DCMAKE_CXX_FLAGS=$m$flags" \
            "-DCMAKE_EXE_LINKER_FLAGS=$m$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$m$ldflags" \
            "-DCMAKE_MODULE_LINKER_FLAGS=$m$ldflags" \
            >"$dir.log"
        cmake --build "$dir" -j "$jobs" >>"$dir.log"
    done
    (cd "$out/$arch-shared" &&
        cpack -G DEB -B "$out" \
            -D "CPACK_INSTALL_CMAKE_PROJECTS=$out/$arch-static;insremque;ALL;/;$out/$arch-shared;insremque;ALL;/" \
            >>"$out/$arch-cpack.log")
done
rm -rf "$out/_CPack_Packages"
# CPack writes the Multi-Arch field only from CMake 3.32 on: add it where
# it is missing (foreign for the command, same for the libraries).
for deb in "$out"/*.deb; do
    if ! dpkg-deb -f "$deb" | grep -q "^Multi-Arch:"; then
        tree=$out/repack
        rm -rf "$tree"
        dpkg-deb -R "$deb" "$tree"
        case ${deb##*/} in insremque-check_*) multiarch=foreign ;; *) multiarch=same ;; esac
        sed -i "/^Architecture:/a Multi-Arch: $multiarch" "$tree/DEBIAN/control"
        dpkg-deb --root-owner-group -Zxz -b "$tree" "$deb" >/dev/null
        rm -rf "$tree"
    fi
done
ls "$out"/*.deb
if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 --fail-on error "$out"/*.deb
fi
