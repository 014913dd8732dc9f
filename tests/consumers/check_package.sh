#!/bin/sh
# SPDX-License-Identifier: MIT
# check_package.sh CMAKE BUILD_DIR TESTS_DIR WORK_DIR CC CFLAGS CXX CXXFLAGS [TOOLCHAIN_FILE]
#
# Installs the build into a fresh prefix, then builds and runs a consumer of
# every variant against it twice: as a CMake project with find_package, and
# by hand with the flags that pkg-config gives.  Each profiled program ends
# with gprof's exact counts.
#
# With BUILD_DIR given as --prefix=DIR, it uses what is installed in DIR
# instead (the packages' files, say); INSREMQUE_LIBDIR then names the
# library directory to take the pkg-config files from, and INSREMQUE_KIND,
# when set, is the component (static or shared) that find_package asks for.
set -eu
cmake=$1 build=$2 tests=$3 work=$4 cc=$5 cflags=$6 cxx=$7 cxxflags=$8 toolchain=${9:-}
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
rm -rf "$work" && mkdir -p "$work"
case $build in
--prefix=*) prefix=${build#--prefix=} ;;
*)
    prefix=$work/prefix
    "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"
    ;;
esac
cd "$work"
# Compressed files (the man pages, a changelog) as reproducible builds
# write them: no file name and no time in the header.
find "$prefix" -name '*.gz' -type f >"$work/compressed"
while read -r gz; do
    plain_gzip "$gz" || fail "$gz has a file name or a time in its gzip header: $(od -An -tx1 -N10 "$gz")"
done <"$work/compressed"
libdirs=$(find "$prefix" -name 'libinsremque*' -exec dirname {} \; | sort -u | tr '\n' ':')
export LD_LIBRARY_PATH="$libdirs${LD_LIBRARY_PATH:-}"
variants="insremque insremque_p insremque_checked insremque_lto"

echo "== find_package"
set -- -S "$tests/consumers/package" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags"
[ -n "$toolchain" ] && set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$toolchain"
[ -n "${INSREMQUE_KIND:-}" ] && set -- "$@" -DINSREMQUE_KIND="$INSREMQUE_KIND"
"$cmake" "$@" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
"$cmake" --build "$work/cmake" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
for variant in $variants; do
    "$work/cmake/consumer_$variant"
    sh "$tests/artefacts/check_artifacts.sh" readelf c-program "$work/cmake/consumer_$variant"
done
sh "$tests/artefacts/check_gprof.sh" gprof "$work/cmake/gprof_program" "$work/cmake/gprof-run" 321 123
if [ -n "${INSREMQUE_KIND:-}" ]; then
    linked=static
    readelf -dW "$work/cmake/consumer_insremque" | grep -q 'NEEDED.*\[libinsremque\.so\.' &&
        linked=shared
    [ "$linked" = "$INSREMQUE_KIND" ] ||
        { fail "asked for the $INSREMQUE_KIND library, linked the $linked one"; exit 1; }
    echo "ok: find_package gave the $linked library"
fi

echo "== pkg-config"
pcdir=$(dirname "$(find "$prefix${INSREMQUE_LIBDIR:+/$INSREMQUE_LIBDIR}" -name insremque.pc)")
# The files name their install prefix, absolute; a tree unpacked elsewhere
# (the packages' files, say) is read through pkg-config's sysroot.
pcprefix=$(sed -n 's/^prefix=//p' "$pcdir/insremque.pc")
case $pcprefix in /*) ;; *) fail "insremque.pc's prefix is [$pcprefix], not absolute"; exit 1 ;; esac
if [ "$pcprefix" != "$prefix" ]; then
    [ "${prefix%"$pcprefix"}$pcprefix" = "$prefix" ] ||
        { fail "insremque.pc's prefix [$pcprefix] is not where it lies, $prefix"; exit 1; }
    PKG_CONFIG_SYSROOT_DIR=${prefix%"$pcprefix"}
    export PKG_CONFIG_SYSROOT_DIR
fi

echo "== version"
header=$(find "$prefix" -name insremque.h)
from_header=$(header_version "$header")
from_cmake=$(cat "$work/cmake/package-version.txt")
from_pc=$(PKG_CONFIG_PATH="$pcdir" pkg-config --modversion insremque)
echo "header $from_header, CMake package $from_cmake, pkg-config $from_pc"
if [ -z "$from_header" ] || [ "$from_cmake" != "$from_header" ] || [ "$from_pc" != "$from_header" ]; then
    fail "the versions differ"; exit 1
fi
find "$prefix" -name 'libinsremque.so.*.*' | while read -r so; do
    [ "${so##*/}" = "libinsremque.so.$from_header" ] || { fail "shared library $so"; exit 1; }
    echo "shared library ${so##*/}"
done || exit 1
for variant in $variants; do
    flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs "$variant")
    echo "pkg-config --cflags --libs $variant: $flags"
    # The plain library's file links it as the tests link it by hand.
    if [ "$variant" = insremque ]; then
        case " $flags " in *" $link_insremque "*) ;; *) fail "insremque.pc does not link [$link_insremque]"; exit 1 ;; esac
    fi
    extra=""
    [ "$variant" = insremque_lto ] && extra="-O2 -flto"
    # shellcheck disable=SC2086
    "$cc" $cflags $extra -o "$work/pc_$variant" "$tests/consumers/consumer.c" "$tests/own_symbols.c" $flags -ldl
    "$work/pc_$variant"
    # Linked with -flto, the inlining archive's operations are inlined
    # into hot code where INSREMQUE_LTO_EXPECT is "inlined" (an optimised
    # gcc build: the docs promise it there), and called where it is
    # "calls" (Debian's packaged archive, machine code only, as its man
    # page says).
    if [ "$variant" = insremque_lto ] && [ -n "${INSREMQUE_LTO_EXPECT:-}" ]; then
        # shellcheck disable=SC2086
        "$cc" $cflags -O2 -flto -o "$work/inlined" "$tests/consumers/inlined.c" $flags
        [ "$("$work/inlined")" = 4 ] || fail "the inlined program's queue is wrong"
        calls=$(objdump -d "$work/inlined" | grep -cE 'call.*<(insque|remque)(@plt)?>' || true)
        case $INSREMQUE_LTO_EXPECT in
        calls)
            [ "$calls" -gt 0 ] || fail "the packaged $variant inlines, which its docs say it does not"
            page=$(find "$prefix" -name insque.3insremque.gz)
            gzip -dc "$page" | tr '\n' ' ' | grep -qF 'libinsremque\-dev package holds these archives as machine code only' ||
                fail "the installed man page does not say that the packaged archives are machine code only"
            ;;
        *) [ "$calls" -eq 0 ] || fail "a program linked with -flto against $variant still calls the operations ($calls calls)" ;;
        esac
    fi
done
# A user's shared library that links each variant's archive with its
# pkg-config compile flags exports neither operation.  (The plain library's
# file serves the shared library too, so it gives no INSREMQUE_STATIC.)
for variant in $variants; do
    [ "$variant" = insremque ] && continue
    archive=$(find "$prefix${INSREMQUE_LIBDIR:+/$INSREMQUE_LIBDIR}" -name "lib$variant.a" | head -n 1)
    [ -n "$archive" ] || continue
    extra=""
    [ "$variant" = insremque_lto ] && extra="-O2 -flto"
    # shellcheck disable=SC2046,SC2086
    "$cc" $cflags $extra -shared -fPIC -o "$work/libuser_$variant.so" "$tests/artefacts/user_library.c" \
        $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags "$variant") "$archive"
    sh "$tests/artefacts/check_artifacts.sh" readelf user-library "$work/libuser_$variant.so"
done
# --static links, whether or not the shared library is installed too.
# shellcheck disable=SC2046,SC2086
"$cc" $cflags -o "$work/pc_static" "$tests/consumers/consumer.c" "$tests/own_symbols.c" \
    $(PKG_CONFIG_PATH="$pcdir" pkg-config --static --cflags --libs insremque) -ldl
"$work/pc_static"
# The docs' Meson projects, through pkg-config and through the CMake
# package, each building the README's program.
if needs meson "the docs' Meson projects" && needs ninja "the docs' Meson projects"; then
    docs=$tests/../docs/install.md readme=$tests/../README.md
    count=$(grep -c '^```meson package$' "$docs") n=0
    while [ $n -lt "$count" ]; do
        n=$((n + 1)) block=$n
        project=$work/meson-$n
        mkdir -p "$project"
        awk -v want="$block" '/^```meson package$/ { i++; on = i == want; next } /^```$/ { on = 0 } on' \
            "$docs" | { echo "project('app', 'c')"; cat; } >"$project/meson.build"
        readme_program "$readme" >"$project/app.c"
        # shellcheck disable=SC2086
        (cd "$project" && CC=$cc CFLAGS=$cflags LDFLAGS=$cflags PKG_CONFIG_PATH=$pcdir \
            meson setup build -Dcmake_prefix_path="$prefix" >meson.log 2>&1 &&
            ninja -C build >>meson.log 2>&1 && LD_LIBRARY_PATH=$LD_LIBRARY_PATH ./build/app >app.out) ||
            { cat "$project/meson.log"; fail "the docs' Meson project $n"; exit 1; }
        [ "$(cat "$project/app.out")" = "$(printf '2\n3')" ] ||
            { fail "the Meson-built program prints [$(cat "$project/app.out")]"; exit 1; }
        echo "ok: the docs' Meson project $n builds and runs"
    done
    [ $n -eq 2 ] || { fail "$n Meson projects in the docs, expected 2"; exit 1; }
fi

# A profiled program: compiled with -pg, linked with pkg-config's flags alone.
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs insremque_p)
# shellcheck disable=SC2046,SC2086
"$cc" $cflags -pg -c -o "$work/pc_gprof.o" $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags insremque_p) \
    "$tests/artefacts/gprof_program.c"
# shellcheck disable=SC2086
"$cc" $cflags -o "$work/pc_gprof" "$work/pc_gprof.o" $flags
sh "$tests/artefacts/check_gprof.sh" gprof "$work/pc_gprof" "$work/pc-gprof-run" 321 123
finish "the installed package serves its consumers"
