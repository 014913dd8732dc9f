#!/bin/sh
# SPDX-License-Identifier: MIT
# test.sh [--list | NAME...]: set up this machine, then build and test every
# configuration, or the ones named.  The build configurations are the
# presets of CMakePresets.json (x86_64 and 32-bit x86, static and shared,
# gcc and clang, every build type, Debian's and hardened flags, LTO, the
# sanitizers); four more are steps of their own: branch coverage, the
# Debian packages, an install with CMake alone, and a clean machine.  --list names them all,
# with what each protects.  Exits non-zero if any configuration fails, and
# ends with "tests: N passed, N failed".
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1

steps="x86_64-coverage|gcov branch coverage of each archive, which must be 100%
i386-coverage|branch coverage on 32-bit x86
debian-packages|scripts/package.sh twice (amd64 and i386, lintian), then the packages' checks
install-only|BUILD_TESTING=OFF: configure, build and install with CMake alone, into absolute directories
clean-machine|a clean Debian 12 system (mmdebstrap): the README from source, the one-minute path as a user, package.sh, apt install of every package"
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
# The tests' helpers (readme_program, for install-only).
# shellcheck source=tests/lib.sh
. "$root/tests/lib.sh"
# The machine now has every tool that a test needs: no test may skip for
# the want of one (tests/lib.sh), and every preset requires its tests.
INSREMQUE_TEST_REQUIRE_ALL=1
export INSREMQUE_TEST_REQUIRE_ALL
jobs=$(nproc 2>/dev/null || echo 2)
out=$root/build/test
mkdir -p "$out"
passed=0 failed=0 broken="" but_source=""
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
    # (Ninja: for dozens of small targets, make's own work is a tenth of
    # the build.)
    if ! cmake --preset "$name" -G Ninja >"$dir.configure.log" 2>&1 ||
        ! cmake --build --preset "$name" -j "$jobs" >"$dir.build.log" 2>&1; then
        tail -n 40 "$dir.configure.log" "$dir.build.log" 2>/dev/null
        echo "==== $name: BUILD FAILED"
        broken="$broken $name"
        return
    fi
    # The tests get a TMPDIR of their own, sticky and open to all as /tmp
    # is, and must leave it as they found it.
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/insremque-tests.XXXXXX") && chmod 1777 "$tmp" || exit 1
    # shellcheck disable=SC2086 # no words, or -LE and its label
    TMPDIR=$tmp ctest --preset "$name" -j "$jobs" $but_source >"$dir.ctest.log" 2>&1
    rc=$?
    left=$(find "$tmp" -mindepth 1 -maxdepth 1)
    rm -rf "$tmp"
    if [ -n "$left" ]; then
        echo "==== $name: the tests left in TMPDIR:"
        echo "$left"
        broken="$broken $name"
    fi
    # The checks of the sources alone (CTest's label "source") answer the
    # same in every configuration: the first one runs them.
    but_source="-LE ^source$"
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
# with another umask, time zone and locale, and without the tests; the two
# must be bit-identical.
packages() {
    sh "$root/scripts/package.sh" "$out/packages" &&
        (umask 077 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 DEB_BUILD_OPTIONS=nocheck \
            sh "$root/scripts/package.sh" "$out/packages-built-again") &&
        sh "$root/tests/consumers/check_debian.sh" "$out/packages" "$out/debian-check" \
            "$out/packages-built-again"
}
# With CMake alone, and the library and header directories given as
# absolute paths, which the .pc files must keep as they are.
install_only() {
    dir=$out/install-only
    rm -rf "$dir"
    # (Outside the source tree: CMake refuses absolute directories there.)
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/insremque-install-only.XXXXXX") || return 1
    # shellcheck disable=SC2064 # this prefix, now
    trap "rm -rf '$prefix'" EXIT
    libdir=$prefix/abs/lib64 includedir=$prefix/abs/include
    cmake -S "$root" -B "$dir" -DBUILD_TESTING=OFF -DINSREMQUE_BUILD_EXAMPLES=OFF \
        -DCMAKE_INSTALL_LIBDIR="$libdir" -DCMAKE_INSTALL_INCLUDEDIR="$includedir" &&
        cmake --build "$dir" -j "$jobs" &&
        cmake --install "$dir" --prefix "$prefix" || return 1
    missing=$(for f in "$includedir"/insremque.h "$includedir"/insremque.hpp \
        "$includedir"/insremque/steps.hpp "$libdir"/libinsremque.a "$libdir"/libinsremque_p.a \
        "$libdir"/libinsremque_checked.a "$libdir"/pkgconfig/insremque.pc \
        "$libdir"/cmake/insremque/insremqueConfig.cmake \
        "$prefix"/share/man/man3/insque.3insremque.gz "$prefix"/share/man/man3/remque.3insremque.gz \
        "$prefix"/share/man/man3/insremque.hpp.3insremque.gz "$prefix"/bin/insremque-check \
        "$prefix"/share/doc/insremque/README.md "$prefix"/share/doc/insremque/usage.md \
        "$prefix"/share/doc/insremque/install.md; do
        [ -f "$f" ] || echo "$f"
    done)
    [ -z "$missing" ] || { echo "not installed: $missing"; return 1; }
    for variable in libdir includedir; do
        got=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --variable=$variable insremque)
        eval "want=\$$variable"
        # shellcheck disable=SC2154 # set by the eval
        [ "$got" = "$want" ] || { echo "insremque.pc: $variable=$got, not $want"; return 1; }
    done
    readme_program "$root/README.md" >"$dir/app.c"
    # shellcheck disable=SC2046 # pkg-config's flags, split
    cc -o "$dir/app" "$dir/app.c" $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs insremque) ||
        return 1
    [ "$("$dir/app" | tr '\n' ' ')" = "2 3 " ] || { echo "the README's program, through pkg-config"; return 1; }
    echo "install-only: installed into $prefix, the libraries in $libdir"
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
    clean-machine)
        step "$name" '^(ok|FAIL|not checked|    skipped): ' \
            sh "$root/tests/consumers/check_clean_machine.sh" "$root" "$out/$name"
        ;;
    *) preset "$name" ;;
    esac
done

echo
[ -n "$broken" ] && echo "failing configurations:$broken"
echo "tests: $passed passed, $failed failed"
[ -z "$broken" ] && [ "$failed" -eq 0 ]
