#!/bin/sh
# SPDX-License-Identifier: MIT
# setup.sh [PACKAGE...]: install the Debian packages named, or by default
# every one that building and testing insremque needs.  Safe to run again:
# it installs only what is missing, and does nothing when nothing is.  As
# root it installs them; as another user it uses sudo where that is
# installed, and otherwise prints the command to run as root, and fails.
set -eu

all="cmake make gcc g++ g++-multilib clang llvm libclang-rt-dev binutils pkgconf
googletest libgtest-dev libbenchmark-dev libboost-dev valgrind gcovr gnuplot-nox
git mandoc groff-base man-db lintian dpkg-dev fakeroot file python3 libcap2-bin shellcheck
meson ninja-build debhelper binutils-i686-linux-gnu diffoscope-minimal util-linux mmdebstrap
libdw-dev libbenchmark-dev:i386 libstdc++6:i386 libdw-dev:i386 libc6-dbg:i386"
packages=${*:-$all}

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $p"
done
[ -z "$missing" ] && exit 0

# The 32-bit benchmarks and packages need Debian's i386 packages beside the
# amd64 ones.
foreign=""
case $missing in *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || foreign=yes ;; esac
if [ "$(id -u)" -eq 0 ]; then
    sudo=
elif command -v sudo >/dev/null; then
    sudo=sudo
else
    echo "setup: these packages are missing:$missing"
    echo "setup: as root, run:"
    [ -n "$foreign" ] && echo "    dpkg --add-architecture i386"
    echo "    apt-get update && apt-get install --no-install-recommends$missing"
    exit 1
fi
echo "setup: installing$missing"
export DEBIAN_FRONTEND=noninteractive
[ -n "$foreign" ] && $sudo dpkg --add-architecture i386
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
