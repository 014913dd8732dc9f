#!/bin/sh
# SPDX-License-Identifier: MIT
# check_bind_now.sh INSREMQUE_CHECK STANDIN WORK_DIR CC CFLAGS
#
# insremque-check on programs whose references are bound when they are
# loaded, before the preloaded library is relocated: a program and its
# library linked with -z now (as Debian's hardening=+all links them), and
# a program and library linked without it run under LD_BIND_NOW=1.  The
# loader must have nothing to say of how the checked library binds: a run
# that refuses nothing writes on standard error what the program does,
# and, with --keep-going, the summary with every call counted.  Each
# program calls insque and remque from its library and from itself, and
# first binds in a run that calls nothing, whose bindings show that the
# library that the command chose is the one that its calls reach.
set -u
source=$(cd "$(dirname "$0")" && pwd)
check=$1 standin=$2 work=$3 cc=$4 cflags=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# shellcheck source=tests/lib.sh
. "$source/../lib.sh"
# The plain shared library's directory, which the programs link.
library=$(dirname "$(ldd "$standin" | awk '/libinsremque\.so/ { print $3 }')")

# build NAME BINDING: libNAME.so and the program NAME, each linked with
# -z BINDING (now or lazy).
build() {
    # shellcheck disable=SC2086
    if ! "$cc" $cflags -shared -fPIC -Wl,-z,"$2" -I"$source/../../include" -o "lib$1.so" \
        "$source/bind_now.c" -L"$library" -Wl,-rpath,"$library" $link_insremque 2>"$1.build.err" ||
        ! "$cc" $cflags -Wl,-z,"$2" -DBIND_NOW_MAIN -I"$source/../../include" -o "$1" \
            "$source/bind_now.c" -L. -Wl,-rpath,"$work" -l"$1" -L"$library" \
            -Wl,-rpath,"$library" $link_insremque 2>>"$1.build.err"; then
        fail "cannot build $1: $(cat "$1.build.err")"
    fi
}
build now now
build lazy lazy
printf 'library: 1 3\nprogram: 2, alone\n' >plain.expected

# ROW PROGRAM BIND_NOW OPTION LIBRARY: PROGRAM run by the command with
# OPTION, with LD_BIND_NOW=BIND_NOW, reaching LIBRARY (a pattern); "-" for
# none.
while read -r row program bindnow option reached; do
    [ "$bindnow" != - ] || bindnow=""
    [ "$option" != - ] || option=""
    run "$row.plain" env LD_BIND_NOW="$bindnow" "./$program"
    cmp -s "$row.plain.out" plain.expected || fail "$row: the plain run's output: $(cat "$row.plain.out")"
    # Bound, calling nothing: the library's and the program's references
    # reach the checked library, and nothing is said.
    # shellcheck disable=SC2086 # no option, or one
    LD_DEBUG=bindings LD_DEBUG_OUTPUT=$work/$row.bindings \
        run "$row.bound" env LD_BIND_NOW=1 "$check" $option "./$program" none
    exits 0
    lines "$row.bound.err" 0
    cat "$row".bindings.* | grep "normal symbol \`[a-z]*que'" >"$row.bindings"
    for symbol in insque remque; do
        for from in "lib$program\\.so" "/$program"; do
            has "$row.bindings" "$from \\[0\\] to [^ ]*/$reached \\[0\\]: normal symbol \`$symbol'"
        done
    done
    lacks "$row.bindings" "to [^ ]*/libinsremque\\.so\\.1 \\[0\\]"
    # The calls: the plain run's output, and on standard error nothing, or
    # the summary that --keep-going asks for, with every call counted.
    # shellcheck disable=SC2086
    run "$row" env LD_BIND_NOW="$bindnow" "$check" $option "./$program"
    exits 0
    cmp -s "$row.out" plain.expected || fail "$row: the checked run's output: $(cat "$row.out")"
    if [ -n "$option" ]; then
        has "$row.err" '^==\([0-9]*\)== insremque-check: process \1: 7 calls checked, 0 refused$'
        lines "$row.err" 1
    else
        lines "$row.err" 0
    fi
done <<'ROWS'
now-checked now - - libinsremque_checked\.so
now-going now - --keep-going libinsremque_checked_counting\.so
bound-checked lazy 1 - libinsremque_checked\.so
bound-going lazy 1 --keep-going libinsremque_checked_counting\.so
ROWS
finish "insremque-check on programs bound at load: no word of the loader's"
