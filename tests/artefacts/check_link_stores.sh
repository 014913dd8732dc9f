#!/bin/sh
# SPDX-License-Identifier: MIT
# check_link_stores.sh WORK_DIR INCLUDE_DIR LTO_ARCHIVE CXX CC FLAGS
#
# The inline paths, compiled as a user compiles them, with none of this
# project's flags: the typed header (link_stores.cpp) and a C program linked
# with -flto against the inlining archive (link_stores_c.c), each at -O2,
# -O3, -O3 -msse (the least that gives 32-bit x86 a vector register) and
# -O3 -march=native, besides FLAGS (the build's, -m32 say).  Their
# machine code writes each link with a store of its own: a wide (vector)
# store of two links, which gcc's and clang's vectorisers would make, stalls
# the next read of either.
set -u
work=$1 include=$2 archive=$3 cxx=$4 cc=$5 flags=$6
source=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/lib.sh
. "$source/../lib.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# wide_stores FILE [FUNCTION_PATTERN]: the vector stores to memory in FILE's
# code (in the functions whose names match the pattern).
wide_stores() {
    objdump -d --no-show-raw-insn "$1" |
        awk -v want="${2:-.}" '/^[0-9a-f]+ <.*>:$/ { on = $2 ~ want } on && /%[xyz]mm[0-9]+,[^%]*\(/' 
}
n=0
for level in "-O2" "-O3" "-O3 -msse" "-O3 -march=native"; do
    n=$((n + 1))
    # shellcheck disable=SC2086 # the flags, split
    if "$cxx" -std=c++17 $flags $level -I"$include" -c -o "typed-$n.o" "$source/link_stores.cpp" 2>"typed-$n.err"; then
        stores=$(wide_stores "typed-$n.o")
        [ -z "$stores" ] || fail "the typed header at [$flags $level] merges link stores:
$stores"
    else
        fail "the typed header does not compile at [$flags $level]: $(cat "typed-$n.err")"
    fi
    # shellcheck disable=SC2086
    if "$cc" $flags $level -flto -I"$include" -DINSREMQUE_STATIC -o "lto-$n" "$source/link_stores_c.c" \
        "$archive" 2>"lto-$n.err"; then
        # (A lone element's two null links are one store of a zeroed
        # register in the archive itself, by design: see src/links.hpp.)
        stores=$(wide_stores "lto-$n" '^<probe_(insert|unlink)>:$')
        [ -z "$stores" ] || fail "a -flto program at [$flags $level] merges link stores:
$stores"
        "./lto-$n" || fail "the -flto program at [$flags $level] built a wrong queue"
    else
        fail "the -flto program does not build at [$flags $level]: $(cat "lto-$n.err")"
    fi
done
# At -O2 the code is the very code of the project's own flags, which keep
# gcc's SLP vectoriser off (the benchmark's typed and -flto rows are built
# with them): so those rows' times are a user's too.
code() { objdump -d --no-show-raw-insn "$1" | awk -v want="$2" '/^[0-9a-f]+ <.*>:$/ { on = $2 ~ want } on'; }
# shellcheck disable=SC2086
"$cxx" -std=c++17 $flags -O2 -fno-tree-slp-vectorize -I"$include" -c -o typed-project.o \
    "$source/link_stores.cpp" 2>typed-project.err || fail "$(cat typed-project.err)"
[ "$(code typed-1.o .)" = "$(code typed-project.o .)" ] ||
    fail "the typed header at [$flags -O2] is not the code of the project's flags"
# shellcheck disable=SC2086
"$cc" $flags -O2 -fno-tree-slp-vectorize -flto -I"$include" -DINSREMQUE_STATIC -o lto-project \
    "$source/link_stores_c.c" "$archive" 2>lto-project.err || fail "$(cat lto-project.err)"
[ "$(code lto-1 '^<probe_(insert|unlink)>:$')" = "$(code lto-project '^<probe_(insert|unlink)>:$')" ] ||
    fail "a -flto program at [$flags -O2] is not the code of the project's flags"
finish "no wide link stores at -O2, -O3, -O3 -msse and -O3 -march=native [$flags], typed and -flto; at -O2 the project's code"
