#!/bin/sh
# SPDX-License-Identifier: MIT
# check_bindings.sh CC CFLAGS BITS LIBRARY INCLUDE_DIR INSREMQUE_CHECK WORK_DIR
#
# Where the references to insque and remque bind, in every way that a
# program comes to use the shared LIBRARY: linked with it; through a shared
# library in the middle, from a program that is not linked with it; from a
# plugin loaded with RTLD_LOCAL and with RTLD_GLOBAL; beside a user's
# unrelated LD_PRELOAD; linked against an earlier release whose exports had
# no version.  The C library defines the same names, and comes first in a
# program's lookup scope, so only the version node keeps these references
# on LIBRARY.  Under insremque-check, the same programs, and one whose
# references carry the C library's own version, bind to the checked library
# instead.
#
# Each case runs first with LD_BIND_NOW=1 and LD_DEBUG=bindings and calls
# nothing; only when every binding is right does it run again and call.
set -u
tests=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
cc=$1 cflags=$2 bits=$3 library=$4 include=$5 check=$6 work=$7
fixtures=$tests/consumers/bindings
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
libdir=$(cd "$(dirname "$library")" && pwd)

# build OUTPUT ARGS...: compiled and linked with this build's flags.
build() {
    out=$1
    shift
    # shellcheck disable=SC2086
    "$cc" $cflags -I"$include" "$@" -o "$out" 2>"$out.build.err" ||
        { fail "cannot build $out:"; sed 's/^/    /' "$out.build.err"; }
}
# shellcheck disable=SC2086
build libmid.so -shared -fPIC "$fixtures/queue_user.c" -L"$libdir" -Wl,-rpath,"$libdir" $link_insremque
# shellcheck disable=SC2086
build linked -DHOST_LINKED "$fixtures/host.c" "$fixtures/queue_user.c" -L"$libdir" \
    -Wl,-rpath,"$libdir" $link_insremque -ldl
build via-mid -DHOST_LINKED "$fixtures/host.c" -L. -Wl,-rpath,"$work" -lmid -ldl
build host "$fixtures/host.c" -ldl
build libunrelated.so -shared -fPIC "$fixtures/unrelated.c"
# An earlier release: the same SONAME, exports without a version.
mkdir old
build old/libinsremque.so.1 -shared -fPIC -Wl,-soname,libinsremque.so.1 "$fixtures/stub.c"
ln -s libinsremque.so.1 old/libinsremque.so
build old-linked -DHOST_LINKED "$fixtures/host.c" "$fixtures/queue_user.c" -Lold -linsremque -ldl
# References with the C library's version, as an unmodified program built
# against the C library holds them; the stub defines the pair under that
# version, so that the program is linked without the C library's code.
if [ "$bits" = 64 ]; then libc_version=GLIBC_2.2.5; else libc_version=GLIBC_2.0; fi
printf '%s { global: insque; remque; local: *; };\n' "$libc_version" >stub.map
build libcstub.so -shared -fPIC -Wl,-soname,libcstub.so -Wl,--version-script=stub.map \
    "$fixtures/stub.c"
build libc-versioned -DHOST_LINKED "$fixtures/host.c" "$fixtures/queue_user.c" -L. \
    -Wl,-rpath,"$work" -lcstub -ldl
[ "$status" -eq 0 ] || exit 1

# What the programs hold: this library's version node, none in the old
# one's program, the C library's version in the last.
refs() { readelf --dyn-syms -W "$1" | awk '$8 ~ /^(insque|remque)(@|$)/ { print $8 }' | sort | tr '\n' ' '; }
for want in "linked:insque@INSREMQUE_1.0 remque@INSREMQUE_1.0 " \
    "libmid.so:insque@INSREMQUE_1.0 remque@INSREMQUE_1.0 " \
    "old-linked:insque remque " \
    "libc-versioned:insque@$libc_version remque@$libc_version "; do
    file=${want%%:*} expected=${want#*:}
    got=$(refs "$file")
    case $got in "$expected" | "$(echo "$expected" | sed 's/@/@@/g')") ;; *) fail "$file references [$got], not [$expected]" ;; esac
done

# case_ NAME REFERRER TARGET COMMAND...: in NAME's run, every reference to
# insque and remque binds to TARGET (a path's end), and those of REFERRER
# (a file name's end) do; then the run that calls prints the right links.
case_() {
    n=$1 referrer=$2 target=$3
    shift 3
    HOST_BIND_ONLY=1 LD_BIND_NOW=1 LD_DEBUG=bindings LD_DEBUG_OUTPUT=$work/$n.debug \
        run "$n.bind" "$@"
    exits 0
    cat "$n".debug.* >"$n.bindings" 2>/dev/null
    rm -f "$n".debug.*
    wrong=0
    for symbol in insque remque; do
        grep "normal symbol \`$symbol'" "$n.bindings" >"$n.$symbol" || true
        grep -q "binding file [^ ]*$referrer \[0\] to [^ ]*$target \[0\]: normal symbol \`$symbol'" \
            "$n.$symbol" || wrong=1
        ! grep -v " to [^ ]*$target \[0\]: " "$n.$symbol" | grep -q . || wrong=1
    done
    if [ $wrong -ne 0 ]; then
        fail "$n: insque and remque of $referrer do not all bind to $target:"
        cat "$n.insque" "$n.remque" | sed 's/^ *[0-9]*:[[:space:]]*/    /'
        return
    fi
    run "$n" "$@"
    exits 0
    has "$n.out" '^host: ok$'
}

plain=$libdir/libinsremque.so.1
checked=/libinsremque_checked.so
for under in plain checked; do
    if [ $under = plain ]; then
        target=$plain check_=""
    else
        target=$checked check_=$check
    fi
    # shellcheck disable=SC2086
    {
        case_ "$under-linked" /linked "$target" $check_ ./linked linked
        case_ "$under-via-mid" /libmid.so "$target" $check_ ./via-mid linked
        case_ "$under-dlopen-local" /libmid.so "$target" $check_ ./host dlopen-local "$work/libmid.so"
        case_ "$under-dlopen-global" /libmid.so "$target" $check_ ./host dlopen-global "$work/libmid.so"
        case_ "$under-preload" /linked "$target" env LD_PRELOAD="$work/libunrelated.so" $check_ ./linked linked
        case_ "$under-old" /old-linked "$target" env LD_LIBRARY_PATH="$libdir" $check_ ./old-linked linked
    }
done
case_ checked-libc-versioned /libc-versioned "$checked" "$check" ./libc-versioned linked
finish "where insque and remque bind"
