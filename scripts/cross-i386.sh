#!/bin/sh
# SPDX-License-Identifier: MIT
# cross-i386.sh TOOLS_DIR COMMAND...: runs COMMAND, a Debian cross build
# for i386 (dpkg-buildpackage -ai386 -Pcross,nocheck ...), with the
# i686-linux-gnu compilers as CC and CXX and the tests off.
#
# Where Debian's cross compilers (crossbuild-essential-i386) are missing,
# as they are beside g++-multilib, which the tests need, it first writes
# them into TOOLS_DIR: the host's multilib gcc and g++ with -m32, and the
# archivers of their intermediate code (gcc-ar, gcc-nm, gcc-ranlib) as the
# host's.  binutils-i686-linux-gnu gives the other tools.
set -eu
tools=$1
shift
if ! command -v i686-linux-gnu-gcc >/dev/null; then
    mkdir -p "$tools"
    for tool in gcc g++; do
        cat >"$tools/i686-linux-gnu-$tool" <<WRAPPER
#!/bin/sh
# The host's $tool, building for i686-linux-gnu (32-bit x86).
[ "\$*" = -dumpmachine ] && { echo i686-linux-gnu; exit 0; }
exec $tool -m32 "\$@"
WRAPPER
    done
    for tool in gcc-ar gcc-nm gcc-ranlib; do
        printf '#!/bin/sh\nexec %s "$@"\n' "$tool" >"$tools/i686-linux-gnu-$tool"
    done
    chmod 755 "$tools"/i686-linux-gnu-*
    PATH=$(cd "$tools" && pwd):$PATH
    export PATH
fi
CC=i686-linux-gnu-gcc CXX=i686-linux-gnu-g++ \
    DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck" exec "$@"
