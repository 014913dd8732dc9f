#!/bin/sh
# SPDX-License-Identifier: MIT
# check_find_package.sh PREFIX WORK_DIR [TOOLCHAIN_FILE]
#
# find_package(insremque) in a prefix that holds both the static and the
# shared library (as the Debian packages install them), one row a way of
# asking: the kind of insremque::insremque that each gets, or that it is
# not found.  The version rows follow the version in the installed header.
set -eu
prefix=$1 work=$2 toolchain=${3:-}
tests=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
rm -rf "$work" && mkdir -p "$work"
header=$(find "$prefix" -name insremque.h | head -n 1)
version=$(header_version "$header")
major=${version%%.*} minor=${version#*.} minor=${minor%.*}
case $version in [0-9]*.[0-9]*.[0-9]*) ;; *) fail "no version in $header: [$version]"; exit 1 ;; esac

# ARGUMENTS|EXPECTED, where ARGUMENTS are -D settings for the probe.
cases="|STATIC_LIBRARY
-DASK_COMPONENTS=static|STATIC_LIBRARY
-DASK_COMPONENTS=shared|SHARED_LIBRARY
-Dinsremque_SHARED_LIBS=ON|SHARED_LIBRARY
-Dinsremque_SHARED_LIBS=OFF -DBUILD_SHARED_LIBS=ON|STATIC_LIBRARY
-DBUILD_SHARED_LIBS=ON|SHARED_LIBRARY
-DBUILD_SHARED_LIBS=OFF|STATIC_LIBRARY
-DASK_COMPONENTS=static -Dinsremque_SHARED_LIBS=ON|STATIC_LIBRARY
-DASK_COMPONENTS=shared -DBUILD_SHARED_LIBS=OFF|SHARED_LIBRARY
-DASK_COMPONENTS=static;shared|not found
-DASK_COMPONENTS=threads|not found
-DASK_VERSION=$major|STATIC_LIBRARY
-DASK_VERSION=$major.0|STATIC_LIBRARY
-DASK_VERSION=$major.$minor|STATIC_LIBRARY
-DASK_VERSION=$major.$((minor + 1))|not found
-DASK_VERSION=$((major - 1))|not found
-DASK_VERSION=$((major + 1))|not found"

n=0
echo "$cases" | {
    while IFS='|' read -r arguments expected; do
        n=$((n + 1))
        set -- -S "$tests/consumers/find-package" -B "$work/$n" -DCMAKE_PREFIX_PATH="$prefix"
        [ -n "$toolchain" ] && set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$toolchain"
        # shellcheck disable=SC2086 # the row's settings, split
        cmake "$@" $arguments >"$work/$n.log" 2>&1 || { fail "[$arguments]: cmake fails: $(cat "$work/$n.log")"; continue; }
        got=$(sed -n 's/^-- probe: //p' "$work/$n.log")
        want "find_package with [$arguments]" "$expected" "$got"
    done
    finish "find_package: $n ways of asking, in a prefix with both kinds"
}
