#!/bin/sh
# SPDX-License-Identifier: MIT
# check_subproject.sh CMAKE CTEST SOURCE_DIR TESTS_DIR WORK_DIR CC CFLAGS CXX CXXFLAGS
#
# Builds parent projects that bring in this library by add_subdirectory,
# FetchContent from a directory and FetchContent from a git URL, and checks
# that the library adds nothing to them but its targets: their ctest lists
# only their own tests, their install installs only their own files, their
# build type is what they chose, and their program calls this library.
# Their default target builds only the plain library, and a shared build
# installs it, alone, beside their program.
# None of them has GoogleTest to offer unless it brings its own.
set -eu
cmake=$1 ctest=$2 source=$3 tests=$4 work=$5 cc=$6 cflags=$7 cxx=$8 cxxflags=$9
rm -rf "$work" && mkdir -p "$work"
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"

version=$(header_version "$source/include/insremque.h")
major=${version%%.*}


# parent NAME HOW SOURCE BUILD_TYPE WITH_GTEST [SHARED]
parent() {
    parent=$1 how=$2 src=$3 type=$4 gtest=$5 shared=${6:-OFF}
    context=$parent
    dir=$work/$parent
    echo "== $parent: $how, build type [${type}], own GoogleTest $gtest, shared $shared"
    if ! "$cmake" -S "$tests/consumers/subproject" -B "$dir" -DHOW="$how" -DINSREMQUE_SOURCE="$src" \
        -DCMAKE_BUILD_TYPE="$type" -DWITH_GTEST="$gtest" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
        -DBUILD_SHARED_LIBS="$shared" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" \
        -DCMAKE_INSTALL_PREFIX="$dir/prefix" >"$dir.configure.log" 2>&1 ||
        ! "$cmake" --build "$dir" -j 2 >"$dir.build.log" 2>&1; then
        tail -n 30 "$dir.configure.log" "$dir.build.log" 2>/dev/null
        fail "does not build"
        return
    fi
    actual_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir/CMakeCache.txt")
    [ "$actual_type" = "$type" ] || fail "build type changed from [$type] to [$actual_type]"
    expected="parent.program"
    [ "$gtest" = ON ] && expected="parent.gtest parent.program"
    listed=$(cd "$dir" && "$ctest" -N | sed -n 's/^ *Test *#[0-9]*: //p' | sort | tr '\n' ' ')
    [ "$listed" = "$expected " ] || fail "ctest lists [$listed], expected [$expected ]"
    (cd "$dir" && "$ctest" --output-on-failure >"$dir.ctest.log" 2>&1) ||
        { cat "$dir.ctest.log"; fail "its tests fail"; }
    "$cmake" --install "$dir" >"$dir.install.log" 2>&1 || fail "does not install"
    # Only what the parent links is built by default.
    built=$(cd "$dir" && find . -type f \( -name 'libinsremque_*' -o -name 'insremque-check' \) | sort | tr '\n' ' ')
    [ -z "$built" ] || fail "its default target builds [$built]"
    installed=$(cd "$dir/prefix" && find . -type f -o -type l | sort | tr '\n' ' ')
    # A shared build installs the library that the program needs, alone.
    expected="./bin/parent_program "
    [ "$shared" = ON ] && expected="./bin/parent_program ./lib/libinsremque.so.$major ./lib/libinsremque.so.$version "
    [ "$installed" = "$expected" ] || fail "installs [$installed], expected [$expected]"
    if [ "$shared" = ON ]; then
        LD_LIBRARY_PATH=$dir/prefix/lib "$dir/prefix/bin/parent_program" >/dev/null ||
            fail "the installed program does not run against the installed library"
    fi
}

parent subdirectory subdirectory "$source" Debug OFF
parent fetch-dir fetch-dir "$source" "" OFF
# The docs' FetchContent lines, as written but for the URL and the commit,
# from a git repository of the current sources (the project's own files,
# this run's folder left out, wherever it is).
if needs git "FetchContent from a git URL"; then
    repo=$work/insremque.git
    mkdir -p "$repo"
    (cd "$source" && sh scripts/project-files.sh | grep -v "^\./${work#"$source"/}/" |
        tar --no-recursion -T - -cf -) | (cd "$repo" && tar -xf -)
    git -C "$repo" init -q -b main
    git -C "$repo" add -A
    git -C "$repo" -c user.name=test -c user.email=test@localhost commit -q -m sources
    parent=fetch-git
    sed -n '/^include(FetchContent)$/,/^FetchContent_MakeAvailable(insremque)$/p' "$source/docs/install.md" |
        sed -e "s|<url>|file://$repo|" -e "s|<commit>|$(git -C "$repo" rev-parse HEAD)|" >"$work/fetch.cmake"
    [ "$(grep -c "GIT_TAG [0-9a-f]\{40\})" "$work/fetch.cmake")" -eq 1 ] ||
        context=docs fail "the docs' FetchContent lines are not in docs/install.md as expected: $(cat "$work/fetch.cmake")"
    parent fetch-git fetch-git "$work/fetch.cmake" Release ON
fi
parent shared subdirectory "$source" Release OFF ON
context=""
finish "the library adds only its targets to each parent"
