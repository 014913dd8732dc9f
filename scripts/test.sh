#!/bin/sh
# SPDX-License-Identifier: MIT
# test.sh: set up this machine, then build and test every configuration:
# x86_64 and 32-bit x86, static and shared, gcc and clang (with the fuzzers),
# every build type, Debian's and a hardened set of flags, whole-project LTO,
# AddressSanitizer with UndefinedBehaviorSanitizer, ThreadSanitizer, branch
# coverage, and a build without tests that is installed with only CMake.
# Exits non-zero if any configuration fails.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
sh "$root/scripts/setup.sh" || exit 1

jobs=$(nproc 2>/dev/null || echo 2)
out=$root/build/test
mkdir -p "$out"
passed=0 failed=0 broken=""
run_cflags="" run_ldflags=""

# run NAME [ENV=VALUE ...] -- CMAKE_ARGS...
run() {
    name=$1; shift
    envs=""
    while [ "$1" != "--" ]; do envs="$envs $1"; shift; done
    shift
    if [ -n "$run_cflags" ]; then
        set -- "$@" "-DCMAKE_C_FLAGS=$run_cflags" "-DCMAKE_CXX_FLAGS=$run_cflags" \
            "-DCMAKE_EXE_LINKER_FLAGS=$run_ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$run_ldflags" \
            "-DCMAKE_MODULE_LINKER_FLAGS=$run_ldflags"
        run_cflags="" run_ldflags=""
    fi
    # Embedding in parent projects does not depend on the flags: tested in
    # one configuration for each architecture.
    case $name in
    x86_64-static | i386-static) ;;
    *) set -- "$@" -DINSREMQUE_TEST_SUBPROJECTS=OFF ;;
    esac
    dir=$out/$name
    echo "==== $name"
    rm -rf "$dir"
    # shellcheck disable=SC2086
    if ! env $envs cmake -S "$root" -B "$dir" -DINSREMQUE_WERROR=ON "$@" >"$dir.configure.log" 2>&1 ||
        ! cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1; then
        tail -n 40 "$dir.configure.log" "$dir.build.log" 2>/dev/null
        echo "==== $name: BUILD FAILED"
        broken="$broken $name"
        return
    fi
    (cd "$dir" && ctest -j "$jobs" --output-on-failure) >"$dir.ctest.log" 2>&1
    rc=$?
    grep -E 'tests passed|\*\*\*|Failed|Not Run' "$dir.ctest.log" | grep -v 'out of 0$' || true
    cat "$dir/tests/icount-run/result.txt" 2>/dev/null || true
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

m32="CFLAGS=-m32 CXXFLAGS=-m32 LDFLAGS=-m32"
run x86_64-static -- -DINSREMQUE_BUILD_BENCHMARKS=ON
run x86_64-shared -- -DBUILD_SHARED_LIBS=ON
run i386-static $m32 -- -DINSREMQUE_BUILD_BENCHMARKS=ON
run i386-shared -- -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-linux-gnu.cmake" -DBUILD_SHARED_LIBS=ON
clang="CC=clang CXX=clang++"

# Builds as users and distributions make them.  with_flags CFLAGS [LDFLAGS]
# makes the next run build everything, tests included, with exactly these
# compiler flags (for C and C++) and linker flags (by default the same).
with_flags() {
    run_cflags=$1 run_ldflags=${2-$1}
}
run x86_64-debug -- -DCMAKE_BUILD_TYPE=Debug
run i386-clang-debug $clang $m32 -- -DCMAKE_BUILD_TYPE=Debug
run x86_64-clang-relwithdebinfo $clang -- -DCMAKE_BUILD_TYPE=RelWithDebInfo
run i386-relwithdebinfo $m32 -- -DCMAKE_BUILD_TYPE=RelWithDebInfo
run x86_64-minsizerel -- -DCMAKE_BUILD_TYPE=MinSizeRel
run i386-minsizerel $m32 -- -DCMAKE_BUILD_TYPE=MinSizeRel
# Debian's flags, as a package build passes them (build type None).
debian="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
debian_ld=$(dpkg-buildflags --get LDFLAGS)
with_flags "$debian" "$debian_ld"
run x86_64-debian -- -DCMAKE_BUILD_TYPE=None
with_flags "-m32 $debian" "-m32 $debian_ld"
run i386-debian-shared -- -DCMAKE_BUILD_TYPE=None -DBUILD_SHARED_LIBS=ON
# Ubuntu's defaults and more: indirect-branch tracking, stack protectors,
# stack-clash protection and fortification.
hardened="-fcf-protection -fstack-clash-protection -D_FORTIFY_SOURCE=3 -Wformat -Wformat-security"
with_flags "$hardened -fstack-protector-strong"
run x86_64-hardened --
with_flags "-m32 $hardened -fstack-protector-all"
run i386-hardened --
with_flags "$hardened -fstack-protector-all"
run x86_64-clang-hardened-shared $clang -- -DBUILD_SHARED_LIBS=ON
# Whole-project link-time optimisation, by CMake's switch and by the flags.
run x86_64-lto -- -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON
run x86_64-clang-lto $clang -- -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON
with_flags "-m32 -flto"
run i386-lto --
with_flags "-m32 -flto"
run i386-clang-lto $clang --

# The slow ones last: fuzzing (30 s per harness), sanitizers, coverage.
run x86_64-clang $clang -- -DINSREMQUE_FUZZ=ON
run i386-clang $clang $m32 -- -DINSREMQUE_FUZZ=ON
run x86_64-sanitizers -- -DINSREMQUE_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
run i386-sanitizers $m32 -- -DINSREMQUE_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
run x86_64-tsan -- -DINSREMQUE_SANITIZE=thread

# Branch coverage of every archive, which must be 100%, on both targets.
coverage() {
    name=$1; shift
    echo "==== $name"
    # shellcheck disable=SC2086
    if env "$@" sh "$root/scripts/coverage.sh" "$out/$name" >"$out/$name.log" 2>&1; then
        grep -E '^== |^TOTAL' "$out/$name.log"
        passed=$((passed + 1))
    else
        tail -n 60 "$out/$name.log"
        failed=$((failed + 1))
        broken="$broken $name"
    fi
}
coverage x86_64-coverage
# shellcheck disable=SC2086
coverage i386-coverage $m32

# The Debian packages for both architectures: lintian, co-installation, and
# consumers of the extracted files.
echo "==== debian-packages"
if sh "$root/scripts/package.sh" "$out/packages" >"$out/debian-packages.log" 2>&1 &&
    sh "$root/tests/check_debian.sh" "$out/packages" "$out/debian-check" \
        >>"$out/debian-packages.log" 2>&1; then
    grep -E '^checked: |^ok: the|^[WE]: ' "$out/debian-packages.log" | sort -u
    passed=$((passed + 1))
else
    tail -n 60 "$out/debian-packages.log"
    failed=$((failed + 1))
    broken="$broken debian-packages"
fi

# Without tests: configure, build and install with only a compiler and CMake.
echo "==== install-only"
dir=$out/install-only
rm -rf "$dir"
if cmake -S "$root" -B "$dir" -DBUILD_TESTING=OFF -DINSREMQUE_BUILD_EXAMPLES=OFF >"$dir.log" 2>&1 &&
    cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1 &&
    cmake --install "$dir" --prefix "$dir/prefix" >>"$dir.log" 2>&1 &&
    missing=$(for f in include/insremque.h include/insremque.hpp include/insremque/steps.hpp \
        lib/libinsremque.a lib/libinsremque_p.a lib/libinsremque_checked.a \
        lib/pkgconfig/insremque.pc lib/cmake/insremque/insremqueConfig.cmake \
        share/man/man3/insque.3insremque.gz share/man/man3/remque.3insremque.gz; do
        [ -f "$dir/prefix/$f" ] || echo "$f"
    done) && [ -z "$missing" ]; then
    echo "install-only: installed into $dir/prefix"
    passed=$((passed + 1))
else
    tail -n 40 "$dir.log"
    [ -n "${missing:-}" ] && echo "not installed: $missing"
    failed=$((failed + 1))
    broken="$broken install-only"
fi

echo
[ -n "$broken" ] && echo "failing configurations:$broken"
echo "tests: $passed passed, $failed failed"
[ -z "$broken" ] && [ "$failed" -eq 0 ]
