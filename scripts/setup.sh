#!/bin/sh
# SPDX-License-Identifier: MIT
# setup.sh: install what building and testing insremque needs on a Debian
# machine (run as root, or with sudo available).  Safe to run again: it
# installs only what is missing.
set -eu

packages="cmake make gcc g++ g++-multilib clang llvm libclang-rt-dev binutils pkgconf
googletest libgtest-dev libbenchmark-dev libboost-dev valgrind gcovr gnuplot-nox
git mandoc groff-base man-db lintian dpkg-dev fakeroot file python3 libcap2-bin shellcheck
meson ninja-build debhelper binutils-i686-linux-gnu diffoscope-minimal
libbenchmark-dev:i386"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "setup: installing$missing"
if [ "$(id -u)" -ne 0 ]; then
    sudo=sudo
else
    sudo=
fi
export DEBIAN_FRONTEND=noninteractive
# The 32-bit benchmarks need Debian's i386 packages beside the amd64 ones.
dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
