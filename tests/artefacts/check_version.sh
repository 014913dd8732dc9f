#!/bin/sh
# SPDX-License-Identifier: MIT
# check_version.sh SOURCE_DIR BUILD_DIR CC CFLAGS [SHARED_LIBRARY]
#
# Every place that states the version agrees with the header's macros, the
# one source: INSREMQUE_VERSION, the CMake project and its package version
# file, the pkg-config files, the shared library's file name and SONAME, the
# newest released heading of CHANGELOG.md, the Debian package's version,
# and the man pages.
set -u
source=$1 build=$2 cc=$3 cflags=$4 shared=${5:-}
tests=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
part() { sed -n "s/^#define INSREMQUE_VERSION_$1 \([0-9]*\)$/\1/p" "$source/include/insremque.h"; }
major=$(part MAJOR) minor=$(part MINOR) patch=$(part PATCH)
version=$major.$minor.$patch
echo "the header says $version"
case $version in [0-9]*.[0-9]*.[0-9]*) ;; *) fail "the header's macros give [$version]" ;; esac

# INSREMQUE_VERSION, as a program sees it.
printf '#include <insremque.h>\n#if INSREMQUE_VERSION != %d\n#error INSREMQUE_VERSION\n#endif\n' \
    $((major * 10000 + minor * 100 + patch)) >"$build/version-check.c"
# shellcheck disable=SC2086
"$cc" $cflags -I"$source/include" -fsyntax-only "$build/version-check.c" ||
    fail "INSREMQUE_VERSION is not $major * 10000 + $minor * 100 + $patch"

agree() { # agree WHERE VALUE
    if [ "$2" = "$version" ]; then echo "ok: $1 says $2"; else fail "$1 says [$2]"; fi
}
agree "the CMake project" "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
agree "the CMake package" "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/insremqueConfigVersion.cmake")"
for pc in "$build"/pkgconfig/*.pc.in; do
    [ -e "$pc" ] || continue
    agree "${pc##*/}" "$(sed -n 's/^Version: //p' "$pc")"
done
if [ -n "$shared" ]; then
    agree "the shared library's name" "$(basename "$(readlink -f "$shared")" | sed 's/^libinsremque\.so\.//')"
    soname=$(readelf -dW "$shared" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "libinsremque.so.$major" ] || fail "the SONAME is [$soname]"
fi
agree "debian/changelog" "$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)"
agree "CHANGELOG.md" "$(sed -n 's/^## \[\([0-9][0-9.]*\)\].*/\1/p' "$source/CHANGELOG.md" | head -n 1)"
for page in "$source"/man/*.[0-9]*; do
    [ -L "$page" ] && continue
    agree "${page##*/}" "$(sed -n 's/^\.TH .* "insremque \([^"]*\)".*/\1/p' "$page")"
done
finish "every place agrees on $version"
