#!/bin/sh
# SPDX-License-Identifier: MIT
# check_debian.sh PACKAGE_DIR WORK_DIR [AGAIN_DIR]
#
# The Debian packages that scripts/package.sh built, checked as a user of
# both architectures meets them:
#   - with AGAIN_DIR, a second build of the same sources, with nocheck:
#     every .deb in it is bit-identical to PACKAGE_DIR's (diffoscope shows
#     what differs), the first build's dh_auto_test ran the behaviour
#     suites, and the second's ran nothing;
#   - each package holds exactly its files, and its Multi-Arch field is
#     right: same for the libraries, foreign for insremque-check;
#   - each -dbgsym package holds the debugging information of its
#     package's objects, by build ID;
#   - the amd64 and i386 packages can be installed together: every path that
#     both install has the same content (or the same link target);
#   - each package depends on the others that it needs, at this version,
#     and on no other architecture's multilib package;
#   - extracted together into one root, they serve a find_package consumer
#     (static and shared, and each way of asking for one) and a pkg-config
#     consumer on each architecture,
#     and a Debian package built against libinsremque-dev depends on
#     libinsremque1 (>= 1.2.0), the release that brought its version node;
#   - the 64-bit insremque-check checks 32-bit programs with the i386
#     insremque-preload, and names that package without it.
set -eu
packages=$(cd "$1" && pwd) work=$2 again=${3:-}
tests=$(cd "$(dirname "$0")/.." && pwd)
source=$(cd "$tests/.." && pwd)
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)

if [ -n "$again" ]; then
    names=$(cd "$packages" && ls ./*.deb)
    [ "$names" = "$(cd "$again" && ls ./*.deb)" ] || fail "the two builds made different packages"
    differ=0
    for name in $names; do
        name=${name#./}
        if cmp -s "$packages/$name" "$again/$name"; then
            echo "identical: $(sha256sum "$packages/$name" | cut -c1-16)  $name"
        else
            differ=1
            fail "$name differs between the two builds"
            if command -v diffoscope >/dev/null; then
                diffoscope --text - "$packages/$name" "$again/$name" | head -n 60
            fi
        fi
    done
    [ $differ -eq 0 ] && echo "ok: the two builds' packages are bit-identical"
    # The first build ran the behaviour suites in dh_auto_test; the second,
    # with DEB_BUILD_OPTIONS=nocheck, ran none and built none.
    ran=$(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$packages/amd64.log")
    [ "${ran:-0}" -gt 0 ] || fail "dh_auto_test ran no tests: $(grep -i 'tests\|ctest' "$packages/amd64.log" | tail -n 5)"
    ! grep -qE 'ctest|gtest|tests passed' "$again/amd64.log" || fail "with nocheck, the build still built or ran tests"
    [ $status -eq 0 ] && echo "ok: dh_auto_test ran $ran tests, and none with nocheck"
fi

# files PACKAGE TUPLE BITS: the files and links that PACKAGE holds, one a
# line, as "dpkg-deb -c" names them (a link as "path -> target"), sorted.
files() {
    lib=./usr/lib/$2 doc=./usr/share/doc/$1
    case $1 in
    libinsremque1)
        echo "$lib/libinsremque.so.$version"
        echo "$lib/libinsremque.so.${version%%.*} -> libinsremque.so.$version"
        ;;
    libinsremque-dev)
        printf './usr/include/%s\n' insremque.h insremque.hpp insremque/steps.hpp
        printf "$lib/%s\\n" libinsremque.a libinsremque_p.a libinsremque_checked.a \
            libinsremque_lto.a "libinsremque.so -> libinsremque.so.${version%%.*}"
        for set in shared static variants; do
            printf "$lib/cmake/insremque/insremque-$set-targets%s.cmake\\n" "" -none
        done
        printf "$lib/cmake/insremque/%s.cmake\\n" insremqueConfig insremqueConfigVersion
        printf "$lib/pkgconfig/%s.pc\\n" insremque insremque_p insremque_checked insremque_lto
        printf './usr/share/man/man3/%s\n' insque.3insremque.gz insremque.hpp.3insremque.gz \
            'remque.3insremque.gz -> insque.3insremque.gz'
        printf "$doc/%s\\n" CHANGELOG.md.gz examples/queue_demo.c
        # The user's documents, compressed above 4 KiB as dh_compress does.
        for page in README.md docs/install.md docs/usage.md; do
            gz=""
            [ "$(wc -c <"$source/$page")" -gt 4096 ] && gz=.gz
            echo "$doc/${page#docs/}$gz"
        done
        ;;
    insremque-preload)
        preloaded="libinsremque_checked.so libinsremque_checked_counting.so"
        # shellcheck disable=SC2086 # the two names
        printf "$lib/insremque/%s\\n" $preloaded insremque-stack
        for dir in lib/$2 lib$3; do
            up=$(echo "$dir" | sed 's|[^/]*|..|g')
            for name in $preloaded; do
                echo "./usr/lib/insremque-preload/$dir/$name -> $up/../$2/insremque/$name"
            done
        done
        ;;
    insremque-check)
        printf '%s\n' ./usr/bin/insremque-check ./usr/share/man/man1/insremque-check.1.gz
        ;;
    *-dbgsym)
        echo "./usr/lib/debug/.build-id/*.debug"
        # (The checked libraries' and their helper's, with what dh_dwz
        # found that they share.)
        if [ "$1" = insremque-preload-dbgsym ]; then
            echo "./usr/lib/debug/.build-id/*.debug"
            echo "./usr/lib/debug/.build-id/*.debug"
            echo "./usr/lib/debug/.dwz/$2/insremque-preload.debug"
        fi
        echo "./usr/share/doc/$1 -> ${1%-dbgsym}"
        ;;
    esac
    case $1 in
    *-dbgsym) ;;
    *)
        printf "$doc/%s\\n" changelog.gz copyright
        case $1 in libinsremque1 | insremque-preload) echo "./usr/share/lintian/overrides/$1" ;; esac
        ;;
    esac
}

checked=0
for arch in amd64 i386; do
    case $arch in amd64) tuple=x86_64-linux-gnu bits=64 ;; i386) tuple=i386-linux-gnu bits=32 ;; esac
    for name in libinsremque1 libinsremque-dev insremque-preload insremque-check; do
        debug=$name-dbgsym
        [ $name = libinsremque-dev ] && debug=""
        for package in $name $debug; do
            deb=$packages/${package}_${version}_$arch.deb
            [ -f "$deb" ] || { fail "no package ${deb##*/}"; continue; }
            checked=$((checked + 1))
            dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' |
                sed 's|^\(\./usr/lib/debug/\.build-id/\)[0-9a-f/]*\.debug$|\1*.debug|' |
                sort >"$work/listed"
            files "$package" "$tuple" "$bits" | sort >"$work/expected"
            diff "$work/expected" "$work/listed" >"$work/files.diff" ||
                fail "${deb##*/} holds other files than expected (<: missing, >: extra):
$(cat "$work/files.diff")"
            field=$(dpkg-deb -f "$deb" Multi-Arch)
            case $package in
            insremque-check) want=foreign ;;
            insremque-check-dbgsym) want=no ;;
            *) want=same ;;
            esac
            [ "$field" = "$want" ] || fail "${deb##*/}: Multi-Arch is [$field], expected [$want]"
            # Depends: what each package needs of the others, exactly at
            # this version, and no multilib package of another
            # architecture (lib32stdc++6, say), which apt cannot install
            # for this one.
            depends=$(dpkg-deb -f "$deb" Depends)
            case $package in
            libinsremque-dev) needed="libinsremque1 (= $version)" ;;
            insremque-check) needed="insremque-preload (= $version)" ;;
            *) needed="" ;;
            esac
            case ", $depends," in
            *", $needed,"*) ;;
            *) [ -z "$needed" ] || fail "${deb##*/}: Depends [$depends] lacks [$needed]" ;;
            esac
            echo ", $depends" | grep -qE ', (lib32|libx32|lib64)[^,]*' &&
                fail "${deb##*/}: Depends [$depends] names another architecture's multilib package"
            case $package in
            insremque-check)
                dpkg-deb -x "$deb" "$work/check-$arch"
                [ "$arch" = amd64 ] && dpkg-deb -x "$deb" "$work/root"
                ;;
            *-dbgsym) dpkg-deb -x "$deb" "$work/debug-$arch" ;;
            *)
                dpkg-deb -x "$deb" "$work/$arch"
                dpkg-deb -x "$deb" "$work/root"
                ;;
            esac
        done
    done
    # Each object has its debugging information, by build ID, in a -dbgsym
    # package, and no longer in itself.
    for object in $(find "$work/$arch" -type f -name '*.so*') "$work/check-$arch/usr/bin/insremque-check"; do
        ! readelf -SW "$object" | grep -q '\.debug_info' || fail "$arch: ${object##*/} is not stripped"
        id=$(readelf -n "$object" | sed -n 's/^ *Build ID: //p')
        debug=$work/debug-$arch/usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug
        [ -n "$id" ] && [ -f "$debug" ] && continue
        fail "$arch: ${object##*/} (build ID [$id]) has no debugging information in a -dbgsym package"
    done
done
echo "checked: the file lists and Multi-Arch fields of $checked packages"
# Paths that both architectures install.
shared=0
for path in $(cd "$work/amd64" && find . ! -type d | sort); do
    [ -e "$work/i386/$path" ] || [ -L "$work/i386/$path" ] || continue
    shared=$((shared + 1))
    if [ -L "$work/amd64/$path" ]; then
        [ "$(readlink "$work/amd64/$path")" = "$(readlink "$work/i386/$path")" ] ||
            fail "$path: the two architectures' links differ"
    elif ! cmp -s "$work/amd64/$path" "$work/i386/$path"; then
        fail "$path: the two architectures' files differ"
    fi
done
echo "checked: $shared paths shared by amd64 and i386"

# A program built now references insque@INSREMQUE_1.0, which 1.2.0 brought:
# it needs that release, no earlier and no later one.
minimum=1.2.0
for arch in amd64 i386; do
    case $arch in
    amd64) tuple=x86_64-linux-gnu flags="" toolchain="" ;;
    i386) tuple=i386-linux-gnu flags=-m32 toolchain=$tests/../cmake/i686-linux-gnu.cmake ;;
    esac
    for kind in static shared; do
        echo "== $arch, $kind"
        INSREMQUE_KIND=$kind INSREMQUE_LIBDIR=lib/$tuple INSREMQUE_LTO_EXPECT=calls sh "$tests/consumers/check_package.sh" \
            cmake "--prefix=$work/root/usr" "$tests" "$work/consumer-$arch-$kind" \
            cc "$flags" c++ "$flags" "$toolchain" || fail "$arch $kind consumers"
    done
    sh "$tests/consumers/check_find_package.sh" "$work/root/usr" "$work/find-package-$arch" \
        "$toolchain" || fail "$arch: find_package"
    # A package built with dh against libinsremque-dev: dpkg-shlibdeps
    # gives it a Depends on libinsremque1 at the version of the symbols
    # file, and its program binds insque to this library's.
    dir=$work/queue-user-$arch
    mkdir -p "$dir/queue-user"
    cp -R "$tests/consumers/debian-consumer/." "$dir/queue-user"
    dpkg-deb -R "$packages/libinsremque1_${version}_$arch.deb" "$dir/runtime"
    set -- dpkg-buildpackage -us -uc -b -d
    [ $arch = i386 ] && set -- sh "$source/scripts/cross-i386.sh" "$work/bin" "$@" -ai386 -Pcross,nocheck
    if ! (cd "$dir/queue-user" && INSREMQUE_ROOT=$work/$arch INSREMQUE_RUNTIME=$dir/runtime "$@") \
        >"$dir.log" 2>&1; then
        tail -n 30 "$dir.log"
        fail "$arch: the package built against libinsremque-dev does not build"
        continue
    fi
    deb=$dir/queue-user_1.0_$arch.deb
    depends=$(dpkg-deb -f "$deb" Depends)
    case ", $depends," in
    *", libinsremque1 (>= $minimum),"*) echo "ok: $arch: queue-user depends on $depends" ;;
    *) fail "$arch: queue-user depends on [$depends], not on libinsremque1 (>= $minimum)" ;;
    esac
    dpkg-deb -x "$deb" "$dir/root"
    ran=$(LD_LIBRARY_PATH=$work/$arch/usr/lib/$tuple LD_DEBUG=bindings LD_DEBUG_OUTPUT=$dir/bindings \
        "$dir/root/usr/bin/queue-user") || fail "$arch: queue-user exits $?"
    [ "$ran" = "1 3 " ] || fail "$arch: queue-user printed [$ran]"
    grep -q "to $work/$arch/usr/lib/$tuple/libinsremque.so.1 .*symbol .insque'" "$dir"/bindings.* ||
        fail "$arch: queue-user's insque is not this library's"
done

# insremque-check from the packages on a 64-bit program that starts a
# 32-bit one: each loads the checked library of its own class, with no
# loader errors, and each reports its refused call.
root=$work/root/usr
for arch in amd64 i386; do
    case $arch in amd64) tuple=x86_64-linux-gnu m="" ;; i386) tuple=i386-linux-gnu m=-m32 ;; esac
    # shellcheck disable=SC2086
    cc $m -std=c99 -D_POSIX_C_SOURCE=200809L -o "$work/standin-$arch" "$tests/tool/standin.c" \
        -L"$root/lib/$tuple" -Wl,-rpath,"$root/lib/$tuple" $link_insremque ||
        fail "cannot build the $arch stand-in"
done
rc=0
"$root/bin/insremque-check" --keep-going "$work/standin-amd64" --child "$work/standin-i386" \
    >"$work/classes.out" 2>"$work/classes.err" || rc=$?
[ $rc -eq 0 ] || fail "the 64-bit parent with its 32-bit child exits $rc"
reports=$(grep -c '^==[0-9]*== insque: double insert: element 0x[0-9a-f]* already follows' "$work/classes.err")
summaries=$(grep -c "^==[0-9]*== insremque-check: process [0-9]*: 5 calls checked, 1 refused$" "$work/classes.err")
if [ "$reports" -ne 2 ] || [ "$summaries" -ne 2 ]; then
    fail "expected a report and a summary from each process, got $reports and $summaries"
fi
! grep -q 'ld\.so' "$work/classes.err" || fail "loader errors"
[ "$(grep -c '^finished: 1 2$' "$work/classes.out")" -eq 2 ] || fail "a process did not finish"
if [ $status -ne 0 ]; then
    cat "$work/classes.out" "$work/classes.err"
else
    echo "ok: a 64-bit program and its 32-bit child are each checked by their own library"
fi

# Without the i386 insremque-preload, the 64-bit command refuses a 32-bit
# program, naming the package to install.
cp -a "$work/root" "$work/root-no-i386-preload"
rm -rf "$work/root-no-i386-preload/usr/lib/i386-linux-gnu/insremque" \
    "$work/root-no-i386-preload/usr/lib/insremque-preload/lib/i386-linux-gnu" \
    "$work/root-no-i386-preload/usr/lib/insremque-preload/lib32"
rc=0
"$work/root-no-i386-preload/usr/bin/insremque-check" "$work/standin-i386" \
    >"$work/no-i386.out" 2>"$work/no-i386.err" || rc=$?
if [ $rc -ne 122 ] || ! grep -q 'install the package insremque-preload:i386' "$work/no-i386.err" ||
    [ -s "$work/no-i386.out" ]; then
    fail "without the i386 preload package: status $rc, $(cat "$work/no-i386.err")"
else
    echo "ok: without insremque-preload:i386, a 32-bit program is refused: $(cat "$work/no-i386.err")"
fi

finish "the packages install side by side and serve both architectures"
