#!/bin/sh
# SPDX-License-Identifier: MIT
# check_static_macro.sh KIND LIBRARY INCLUDE_DIR WORK_DIR CC CFLAGS
#
# INSREMQUE_STATIC, which a program that links a static archive defines:
#   static  a shared library of the user's that links the archive (LIBRARY)
#           with the macro does not re-export insque and remque, while one
#           without the macro does;
#   shared  a program that defines the macro but links the shared library
#           (LIBRARY) fails to link, naming insque, and never binds to it.
set -u
kind=$1 library=$2 include=$3 work=$4 cc=$5 cflags=$6
tests=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
user=$tests/artefacts/static_macro_user.c
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
exported() { # the two names, where FILE exports them
    readelf -W --dyn-syms "$1" | awk '$7 != "UND" && ($8 == "insque" || $8 == "remque") { print $8 }' |
        sort | tr '\n' ' '
}
case $kind in
static)
    # shellcheck disable=SC2086
    "$cc" $cflags -fPIC -shared -I"$include" -DINSREMQUE_STATIC -o libwith.so "$user" "$library" &&
        "$cc" $cflags -fPIC -shared -I"$include" -o libwithout.so "$user" "$library" || exit 1
    with=$(exported libwith.so) without=$(exported libwithout.so)
    [ -z "$with" ] || fail "with INSREMQUE_STATIC, the user's library exports [$with]"
    want "without it, the user's library's exports" "insque remque " "$without"
    [ "$status" -eq 0 ] && echo "ok: with INSREMQUE_STATIC a user's library keeps insque and remque to itself"
    ;;
shared)
    # shellcheck disable=SC2086
    if "$cc" $cflags -I"$include" -DINSREMQUE_STATIC -o program "$user" "$library" 2>link.err; then
        fail "a program with INSREMQUE_STATIC linked against the shared library"
    elif ! grep -q "insque" link.err; then
        fail "the link failed without naming insque:"
        cat link.err
    else
        echo "ok: the link fails, and says so:"
        sed 's/^/    /' link.err
    fi
    ;;
esac
finish "INSREMQUE_STATIC, $kind"
