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
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cat >user.c <<'CODE'
#include <insremque.h>
void user_push(void *e, void *p) { insque(e, p); remque(e); insque(e, p); }
int main(void) { struct queue_element a, b; insque(&a, 0); user_push(&b, &a); return 0; }
CODE
exported() { # the two names, where FILE exports them
    readelf -W --dyn-syms "$1" | awk '$7 != "UND" && ($8 == "insque" || $8 == "remque") { print $8 }' |
        sort | tr '\n' ' '
}
status=0
case $kind in
static)
    # shellcheck disable=SC2086
    "$cc" $cflags -fPIC -shared -I"$include" -DINSREMQUE_STATIC -o libwith.so user.c "$library" &&
        "$cc" $cflags -fPIC -shared -I"$include" -o libwithout.so user.c "$library" || exit 1
    with=$(exported libwith.so) without=$(exported libwithout.so)
    [ -z "$with" ] || { echo "FAIL: with INSREMQUE_STATIC, the user's library exports [$with]"; status=1; }
    [ "$without" = "insque remque " ] ||
        { echo "FAIL: without it, the user's library exports [$without], expected both"; status=1; }
    [ $status -eq 0 ] && echo "ok: with INSREMQUE_STATIC a user's library keeps insque and remque to itself"
    ;;
shared)
    # shellcheck disable=SC2086
    if "$cc" $cflags -I"$include" -DINSREMQUE_STATIC -o program user.c "$library" 2>link.err; then
        echo "FAIL: a program with INSREMQUE_STATIC linked against the shared library"
        status=1
    elif ! grep -q "insque" link.err; then
        echo "FAIL: the link failed without naming insque:"
        cat link.err
        status=1
    else
        echo "ok: the link fails, and says so:"
        sed 's/^/    /' link.err
    fi
    ;;
esac
exit $status
