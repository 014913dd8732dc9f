#!/bin/sh
# SPDX-License-Identifier: MIT
# test.sh [--list | NAME...]: set up this machine, then build and test every
# configuration, or the ones named.  The build configurations are the
# presets of CMakePresets.json (x86_64 and 32-bit x86, static and shared,
# gcc and clang, every build type, Debian's and hardened flags, LTO, the
# sanitizers); three more are steps of their own: branch coverage, the
# Debian packages, and an install with CMake alone.  --list names them all,
# with what each protects.  Exits non-zero if any configuration fails, and
# ends with "tests: N passed, N failed".
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1

steps="x86_64-coverage|gcov branch coverage of each archive, which must be 100%
i386-coverage|branch coverage on 32-bit x86
debian-packages|scripts/package.sh twice (amd64 and i386, lintian), then the packages' checks
install-only|BUILD_TESTING=OFF: configure, build and install with CMake alone"
# Every configuration, NAME|WHAT a line: the presets, then the steps.
configurations() {
    listed=$(cmake --list-presets 2>&1) || { echo "$listed"; return 1; }
    echo "$listed" | sed -n 's/^  "\([^"]*\)" *- \(.*\)/\1|\2/p'
    echo "$steps"
}

if [ "${1:-}" = --list ]; then
    configurations | awk -F'|' '{ printf "%-30s %s\n", $1, $2 }'
    exit 0
fi

sh "$root/scripts/setup.sh" || exit 1
jobs=$(nproc 2>/dev/null || echo 2)
out=$root/build/test
mkdir -p "$out"
passed=0 failed=0 broken=""
list=$(configurations) || { echo "$list"; exit 1; }
all=$(echo "$list" | cut -d'|' -f1)
if [ $# -gt 0 ]; then
    for name in "$@"; do
        case " $(echo "$all" | tr '\n' ' ') " in *" $name "*) ;; *) echo "unknown configuration: $name (see --list)"; exit 2 ;; esac
    done
    selected="$*"
else
    selected=$all
fi

# The Debian presets take the distribution's flags from here.
INSREMQUE_DEBIAN_CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
INSREMQUE_DEBIAN_LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export INSREMQUE_DEBIAN_CFLAGS INSREMQUE_DEBIAN_LDFLAGS

# preset NAME: configure, build and test one preset.
preset() {
    name=$1 dir=$out/$1
    rm -rf "$dir"
    if ! cmake --preset "$name" >"$dir.configure.log" 2>&1 ||
        ! cmake --build --preset "$name" -j "$jobs" >"$dir.build.log" 2>&1; then
        tail -n 40 "$dir.configure.log" "$dir.build.log" 2>/dev/null
        echo "==== $name: BUILD FAILED"
        broken="$broken $name"
        return
    fi
    ctest --preset "$name" -j "$jobs" >"$dir.ctest.log" 2>&1
    rc=$?
    grep -E 'tests passed|\*\*\*|Failed|Not Run' "$dir.ctest.log" | grep -v 'out of 0$' || true
    cat "$dir"/tests/artefacts/icount-*/result.txt 2>/dev/null || true
    summary=$(grep -E '^[0-9]+% tests passed' "$dir.ctest.log" | tail -n 1)
    total=$(echo "$summary" | sed -n 's/.* out of \([0-9]*\).*/\1/p')
    bad=$(echo "$summary" | sed -n 's/.*passed, \([0-9]*\) tests failed.*/\1/p')
    if [ -z "$total" ] || [ "$total" -eq 0 ]; then
        echo "==== $name: NO TESTS RAN"
        broken="$broken $name"
        return
    fi
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    if [ $rc -ne 0 ]; then
        tail -n 60 "$dir.ctest.log"
        broken="$broken $name"
    fi
}

# step NAME KEEP COMMAND...: one step that passes or fails as a whole; its
# log is build/test/NAME.log, and the lines of it that match KEEP are shown.
step() {
    name=$1 keep=$2; shift 2
    if "$@" >"$out/$name.log" 2>&1; then
        grep -E "$keep" "$out/$name.log" | sort -u || true
        passed=$((passed + 1))
    else
        tail -n 60 "$out/$name.log"
        failed=$((failed + 1))
        broken="$broken $name"
    fi
}
# The packages, built twice: the second time in another directory, later,
# with another umask, time zone and locale; the two must be bit-identical.
packages() {
    sh "$root/scripts/package.sh" "$out/packages" &&
        (umask 077 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
            sh "$root/scripts/package.sh" "$out/packages-built-again") &&
        sh "$root/tests/consumers/check_debian.sh" "$out/packages" "$out/debian-check" \
            "$out/packages-built-again"
}
install_only() {
    dir=$out/install-only
    rm -rf "$dir"
    cmake -S "$root" -B "$dir" -DBUILD_TESTING=OFF -DINSREMQUE_BUILD_EXAMPLES=OFF &&
        cmake --build "$dir" -j "$jobs" &&
        cmake --install "$dir" --prefix "$dir/prefix" || return 1
    missing=$(for f in include/insremque.h include/insremque.hpp include/insremque/steps.hpp \
        lib/libinsremque.a lib/libinsremque_p.a lib/libinsremque_checked.a \
        lib/pkgconfig/insremque.pc lib/cmake/insremque/insremqueConfig.cmake \
        share/man/man3/insque.3insremque.gz share/man/man3/remque.3insremque.gz \
        share/man/man3/insremque.hpp.3insremque.gz bin/insremque-check; do
        [ -f "$dir/prefix/$f" ] || echo "$f"
    done)
    [ -z "$missing" ] || { echo "not installed: $missing"; return 1; }
    echo "install-only: installed into $dir/prefix"
}

for name in $selected; do
    echo "==== $name"
    case $name in
    x86_64-coverage) step "$name" '^== |^TOTAL' sh "$root/scripts/coverage.sh" "$out/$name" ;;
    i386-coverage)
        step "$name" '^== |^TOTAL' env CFLAGS=-m32 CXXFLAGS=-m32 LDFLAGS=-m32 \
            sh "$root/scripts/coverage.sh" "$out/$name"
        ;;
    debian-packages) step "$name" '^checked: |^ok: |^[WE]: ' packages ;;
    install-only) step "$name" '^install-only:' install_only ;;
    *) preset "$name" ;;
    esac
done

echo
[ -n "$broken" ] && echo "failing configurations:$broken"
echo "tests: $passed passed, $failed failed"
[ -z "$broken" ] && [ "$failed" -eq 0 ]
