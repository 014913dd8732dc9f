#!/bin/sh
# SPDX-License-Identifier: MIT
# check_debian.sh PACKAGE_DIR WORK_DIR
#
# The Debian packages that scripts/package.sh built, checked as a user of
# both architectures meets them:
#   - every library package is Multi-Arch: same, with its libraries under
#     the multiarch directory of its architecture, and insremque-check is
#     Multi-Arch: foreign;
#   - the amd64 and i386 packages can be installed together: every path that
#     both install has the same content (or the same link target);
#   - extracted together into one root, they serve a find_package consumer
#     (static and shared) and a pkg-config consumer on each architecture.
set -eu
packages=$(cd "$1" && pwd) work=$2
tests=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$work" && mkdir -p "$work"
status=0
fail() { echo "FAIL: $*"; status=1; }

for arch in amd64 i386; do
    case $arch in amd64) tuple=x86_64-linux-gnu ;; i386) tuple=i386-linux-gnu ;; esac
    for deb in "$packages"/*_"$arch".deb; do
        name=${deb##*/}
        field=$(dpkg-deb -f "$deb" | sed -n "s/^Multi-Arch: //p")
        case $name in
        insremque-check_*)
            # The command: one architecture's at a time, the amd64 one here.
            [ "$field" = foreign ] || fail "$name: Multi-Arch is [$field]"
            [ "$arch" = amd64 ] && dpkg-deb -x "$deb" "$work/root"
            continue
            ;;
        esac
        [ "$field" = same ] || fail "$name: Multi-Arch is [$field]"
        dpkg-deb -x "$deb" "$work/$arch"
        dpkg-deb -x "$deb" "$work/root"
        misplaced=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -E '\.(a|so)(\.|$)|pkgconfig/|cmake/' |
            grep -v -e "^\./usr/lib/$tuple/" -e '^\./usr/lib/insremque-preload/' || true)
        [ -z "$misplaced" ] || fail "$name: outside usr/lib/$tuple: $misplaced"
    done
done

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

for arch in amd64 i386; do
    case $arch in
    amd64) tuple=x86_64-linux-gnu flags="" toolchain="" ;;
    i386) tuple=i386-linux-gnu flags=-m32 toolchain=$tests/../cmake/i686-linux-gnu.cmake ;;
    esac
    for kind in static shared; do
        echo "== $arch, $kind"
        INSREMQUE_KIND=$kind INSREMQUE_LIBDIR=lib/$tuple sh "$tests/consumers/check_package.sh" \
            cmake "--prefix=$work/root/usr" "$tests" "$work/consumer-$arch-$kind" \
            cc "$flags" c++ "$flags" "$toolchain" || fail "$arch $kind consumers"
    done
done
# insremque-check from the packages on a 64-bit program that starts a
# 32-bit one: each loads the checked library of its own class, with no
# loader errors, and each reports its refused call.
root=$work/root/usr
for arch in amd64 i386; do
    case $arch in amd64) tuple=x86_64-linux-gnu m="" ;; i386) tuple=i386-linux-gnu m=-m32 ;; esac
    # shellcheck disable=SC2086
    cc $m -std=c99 -D_POSIX_C_SOURCE=200809L -o "$work/standin-$arch" "$tests/tool/standin.c" \
        -L"$root/lib/$tuple" -Wl,-rpath,"$root/lib/$tuple" -linsremque ||
        fail "cannot build the $arch stand-in"
done
"$root/bin/insremque-check" --keep-going "$work/standin-amd64" --child "$work/standin-i386" \
    >"$work/classes.out" 2>"$work/classes.err"
rc=$?
[ $rc -eq 0 ] || fail "the 64-bit parent with its 32-bit child exits $rc"
reports=$(grep -c '^insque: double insert: element 0x[0-9a-f]* already follows' "$work/classes.err")
summaries=$(grep -c "^insremque-check: process [0-9]*: 5 calls checked, 1 refused$" "$work/classes.err")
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

[ $status -eq 0 ] && echo "ok: the packages install side by side and serve both architectures"
exit $status
