#!/bin/sh
# SPDX-License-Identifier: MIT
# check_stack.sh GROUP INSREMQUE_CHECK STANDIN WORK_DIR CC CFLAGS BITS
#
# insremque-stack, the helper that names a refused call's callers, on
# stack_probe.c, whose refused call is two calls deep (main, schedule, the
# function that makes it), run under insremque-check --keep-going, whose
# library puts its prefix before each of the helper's lines.  Each GROUP
# is a table of cases:
#   lines    each line is one line of at most 200 bytes, whatever the names
#            and paths from outside: control characters in a function's
#            name, in a build directory and in an object's path, names and
#            paths longer than a line
#   debug    the separate debug files that it reads (beside the object, in
#            its .debug directory, by .gnu_debuglink), and those it does
#            not: another build's, a FIFO that the link names
#   planted  what another user put beside a program in a shared sticky
#            directory, for root (needs root)
#   errors   what it says where it cannot name the callers, and its time
#            limit whatever signals it inherits: the helper (the one that
#            INSREMQUE_TEST_STACK_HELPER names) run by the probe itself, as
#            the library runs it, in conditions that the library does not
#            make for it
# Exits 77 (skipped) when the group needs something this machine or user
# lacks (see skip in lib.sh).
set -u
source=$(cd "$(dirname "$0")" && pwd)
group=$1 check=$2 standin=$3 work=$4 cc=$5 cflags=$6
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# shellcheck source=tests/lib.sh
. "$source/../lib.sh"
# The directory of the plain shared library that the stand-in runs with,
# for the probes built here.
library=$(dirname "$(ldd "$standin" | awk '/libinsremque\.so/ { print $3 }')")
# Every line that the library writes begins with its process's ID.
pid='==[0-9]*== '
nl='
'

# build NAME SOURCE [FLAGS...]: SOURCE (stack_probe.c, or a copy of it)
# built as NAME, -g -O0 after this build's flags, against the plain library
build() {
    out=$1 from=$2; shift 2
    # shellcheck disable=SC2086
    "$cc" $cflags -g -O0 "$@" -o "$out" "$from" -L"$library" -Wl,-rpath,"$library" \
        $link_insremque 2>"$out.build.err" || fail "cannot build $out: $(cat "$out.build.err")"
}
probe() {
    out=$1; shift
    build "$out" "$source/stack_probe.c" "$@"
}
# checked NAME PROGRAM [ARGS...]: PROGRAM's refusal, its callers and its
# summary, in NAME.err
checked() {
    n=$1; shift
    run "$n" timeout -k 5 60 "$check" --keep-going "$@"
    exits 0
    sed -n 1p "$n.err" | grep -q "^${pid}insque: double insert: " ||
        fail "$n: the first line is not the refusal"
}
# at CALL: the line of a call in stack_probe.c
at() { grep -n "call: $1 \*/" "$source/stack_probe.c" | cut -d: -f1; }
# frame WORD FUNCTION CALL: a frame's line, as a pattern
frame() { echo "^$pid   $1 0x[0-9a-f]*: $2 (.*/stack_probe\.c:$(at "$3"))\$"; }
# unnamed WORD PROGRAM: a frame's line without debug information
unnamed() { echo "^$pid   $1 0x[0-9a-f]*: ??? (.*/$2+0x[0-9a-f]*)\$"; }
# chain NAME [FUNCTION]: NAME.err holds the refusal, the three frames
# named with their files and lines, and the summary
chain() {
    n=$1
    sed -n 2p "$n.err" | grep -q "$(frame at "${2:-queue_push}" push)" ||
        fail "$n: the call site is not the first frame"
    sed -n 3p "$n.err" | grep -q "$(frame by schedule schedule)" ||
        fail "$n: schedule is not the second frame"
    sed -n 4p "$n.err" | grep -q "$(frame by main main)" || fail "$n: main is not the third frame"
    lines "$n.err" 5
}
# short NAME: each of the helper's lines in NAME.err, after the library's
# prefix, within 200 bytes, its newline counted
short() {
    sed -n "s/^$pid   /    /p" "$1.err" | awk 'length($0) > 199 { exit 1 }' ||
        { fail "$1: a line of the helper's longer than 200 bytes:"; cat "$1.err"; }
}

case $group in
lines)
    # A build directory whose name holds a newline and what follows it, a
    # line of the library's own; a function whose name holds control
    # characters (put in place of a marker as long, in the symbol table
    # and the debug information alike).  Each is one line, with '?' for
    # each control character, from the debug information and from the
    # symbol table and the object's path.
    forged='==1== insremque-check: process 1: 9 calls checked, 0 refused'
    dir="$work/forge$nl$forged"
    mkdir "$dir" && cp "$source/stack_probe.c" "$dir/" || exit 1
    build control "$dir/stack_probe.c" -DPUSH=ctl_QQQQ
    perl -pi -e 's/ctl_QQQQ/ctl\n\033\177\001\037/g' control
    checked control ./control
    # (clang's line table names the file from the compilation's directory.)
    sed -n 2p control.err | grep -q "^$pid   at 0x[0-9a-f]*: ctl????? (\\(.*/\\)*forge?$forged/stack_probe\\.c:$(at push))\$" ||
        fail "control: the call site's line is not one line with '?' for each control character"
    lines control.err 5
    # (The kernel writes a newline in a mapped file's path as \012, but no
    # other control character.)
    objects="$work/esc$(printf '\033\001')" && mkdir "$objects" && cp control "$objects/symbols" &&
        strip --strip-debug "$objects/symbols" || exit 1
    checked symbols "$objects/symbols"
    sed -n 2p symbols.err | grep -q "^$pid   at 0x[0-9a-f]*: ctl????? (.*/esc??/symbols+0x[0-9a-f]*)\$" ||
        fail "symbols: the call site's line is not one line with '?' for each control character"

    # Longer than the line: a C++ function in a long namespace keeps the
    # start and the end of its name, and its file and line; a path longer
    # than the line keeps its end, with its file and line, or the object
    # and the offset; the address is always whole.
    long=start_$(printf 'n%.0s' $(seq 150))_end
    probe long-name -x c++ -DLONG_NAMESPACE="$long"
    checked long-name ./long-name
    short long-name
    sed -n 2p long-name.err | grep -q "^$pid   at 0x[0-9a-f]*: start_n*\.\.\.n*_end::queue<1>::push() (.*/stack_probe\.c:$(at "member push"))\$" ||
        fail "long-name: the call site's line does not keep its ends"
    lines long-name.err 5
    deep=$work/$(printf 'd%.0s' $(seq 120))/$(printf 'e%.0s' $(seq 120))
    mkdir -p "$deep" && cp "$source/stack_probe.c" "$deep/" || exit 1
    build "$deep/probe" "$deep/stack_probe.c"
    checked deep "$deep/probe"
    short deep
    chain deep
    has deep.err "^$pid   by 0x[0-9a-f]*: schedule (\.\.\.d*/e*/stack_probe\.c:$(at schedule))\$"
    build "$deep/both" "$deep/stack_probe.c" -x c++ -DLONG_NAMESPACE="$long"
    checked both "$deep/both"
    short both
    sed -n 2p both.err | grep -q "^$pid   at 0x[0-9a-f]*: start_n*\.\.\.n*_end::queue<1>::push() (\.\.\.e*/stack_probe\.c:$(at "member push"))\$" ||
        fail "both: the call site's line does not keep its ends"
    strip "$deep/both"
    checked both-stripped "$deep/both"
    short both-stripped
    sed -n 2p both-stripped.err | grep -q "^$pid   at 0x[0-9a-f]*: ??? (\.\.\.d*/e*/both+0x[0-9a-f]*)\$" ||
        fail "both-stripped: the call site's line does not keep the object's end"
    ;;

debug)
    # The probe's calls bind to the checked library (with nothing called,
    # so that a binding elsewhere shows before it could run).
    probe prog -Wl,--build-id=0x0123456789abcdef0123456789abcdef01234567
    LD_BIND_NOW=1 LD_DEBUG=bindings LD_DEBUG_OUTPUT=$work/bindings run bindings "$check" ./prog --nothing
    cat bindings.* >bindings.all
    has bindings.all "/libinsremque_checked\.so \[0\]: normal symbol \`insque'"
    # The debug information in a file of its own: beside the program, by
    # its name and ".debug", or in its .debug directory; and by the name
    # that .gnu_debuglink records, for a program with no build ID, whose
    # CRC the file must match.
    { objcopy --only-keep-debug prog prog.debug && strip prog; } || fail "cannot split prog"
    checked beside ./prog
    chain beside
    mkdir .debug && mv prog.debug .debug/
    checked in-debug ./prog
    chain in-debug
    # Another build's, with another build ID, is not the program's.
    rm -r .debug
    probe other -DPUSH=other_push -Wl,--build-id=0x89abcdef0123456789abcdef0123456789abcdef
    objcopy --only-keep-debug other prog.debug
    checked another-build ./prog
    has another-build.err "$(unnamed at prog)"
    lacks another-build.err other_push

    probe linked -Wl,--build-id=none
    { objcopy --only-keep-debug linked linked.dbg && strip linked &&
        objcopy --add-gnu-debuglink=linked.dbg linked; } || fail "cannot link linked to its debug file"
    checked linked ./linked
    chain linked
    probe other-linked -DPUSH=other_push -Wl,--build-id=none
    mv linked.dbg linked.kept && objcopy --only-keep-debug other-linked linked.dbg
    checked other-crc ./linked
    has other-crc.err "$(unnamed at linked)"
    lacks other-crc.err other_push
    # A FIFO of one's own where the link leads is no file to read: no wait
    # on it until the helper's time is up.
    rm linked.dbg && mkfifo linked.dbg
    started=$(date +%s)
    checked fifo ./linked
    [ $(($(date +%s) - started)) -le 3 ] || fail "fifo: the helper waited on the FIFO"
    has fifo.err "$(unnamed at linked)"
    ;;

planted)
    # Root checks a stripped program of its own in a shared sticky
    # directory, beside which another user put a debug file of the same
    # build ID that names other functions, and a directory .debug of
    # theirs with one: neither is read.  Root's own file there is.
    command -v setpriv >/dev/null || skip "needs setpriv (Debian: util-linux)"
    [ "$(id -u)" -eq 0 ] || skip "needs root, to act as another user"
    shared=$(mktemp -d /tmp/insremque-stack.XXXXXX) && chmod 1777 "$shared" || exit 1
    trap 'rm -rf "$shared"' EXIT
    id=0x0123456789abcdef0123456789abcdef01234567
    probe prog -Wl,--build-id=$id
    probe planter -DPUSH=planted_push -Wl,--build-id=$id
    { objcopy --only-keep-debug prog prog.debug && objcopy --only-keep-debug planter planted.debug &&
        cp prog "$shared/prog" && strip "$shared/prog"; } || fail "cannot make the shared program"
    # shellcheck disable=SC2016
    setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c 'cat >"$1/prog.debug" &&
        mkdir "$1/.debug" && cp "$1/prog.debug" "$1/.debug/prog.debug"' sh "$shared" <planted.debug ||
        fail "nobody cannot plant the debug files in $shared"
    checked planted "$shared/prog"
    has planted.err "$(unnamed at prog)"
    lacks planted.err planted_push
    rm -rf "$shared/.debug" "$shared/prog.debug" && cp prog.debug "$shared/prog.debug"
    checked roots "$shared/prog"
    chain roots

    # By build ID alone, where a -dbgsym package puts it, with what dwz
    # shared out of it and another build's in a file of their own, which
    # .gnu_debugaltlink names (here the name of the function inlined into
    # another): found by libdw, not taken for the program's own.
    rm "$shared/prog.debug"
    needs dwz "a debug file whose DWARF dwz shared out" || { finish "insremque-stack, $group"; }
    # (DWARF 4: dwz 0.15 reads no DWARF 5, which clang writes by default.)
    probe inlined -O1 -gdwarf-4 -DINLINED -Wl,--build-id=0x0123456789abcdef0123456789abcdef01234568
    probe inlined-too -O1 -gdwarf-4 -DINLINED -Wl,--build-id=0x0123456789abcdef0123456789abcdef01234569
    { dwz -m "$work/shared.dwz" -M "$work/shared.dwz" inlined inlined-too &&
        objcopy --only-keep-debug inlined by-id.debug && strip inlined; } ||
        fail "cannot share the DWARF of inlined"
    store=/usr/lib/debug/.build-id/01
    debug=$store/23456789abcdef0123456789abcdef01234568.debug
    if [ -e "$debug" ]; then
        fail "$debug is there already"
    else
        made=no
        [ -d "$store" ] || { mkdir -p "$store" && made=yes; }
        cp by-id.debug "$debug"
        checked by-id ./inlined
        rm -f "$debug"
        [ "$made" = no ] || rmdir "$store"
        sed -n 2p by-id.err | grep -q "$(frame at queue_push push)" ||
            fail "by-id: the inlined call site is not the first frame"
        has by-id.err "$(frame by schedule schedule)"
    fi
    ;;

errors)
    # Where the callers cannot be named, the reason: a thread that another
    # tracer holds (the manual's example) gets no helper; else the
    # system's, for the step that failed: reading /proc/PID/maps of a
    # process that has ended or that is not dumpable.
    probe probe
    checked traced ./probe --traced
    has traced.err "^$pid   (no callers: the thread is traced already (by a debugger, say))\$"
    helper=$INSREMQUE_TEST_STACK_HELPER
    run gone ./probe --direct "$helper" --gone
    has gone.out '^    (no callers: cannot unwind the thread: No such file or directory)$'
    # (Root may trace what is not dumpable: as another user, from a folder
    # of its own that that user can reach.)
    if [ "$(id -u)" -ne 0 ]; then
        run undumpable ./probe --direct "$helper" --undumpable
        has undumpable.out '^    (no callers: cannot unwind the thread: Permission denied)$'
    elif needs setpriv "a process that is not dumpable, as another user than root"; then
        reach=$(mktemp -d /tmp/insremque-stack.XXXXXX) && chmod 755 "$reach" || exit 1
        trap 'rm -rf "$reach"' EXIT
        cp probe "$helper" "$reach/" && cp -L "$library"/libinsremque.so* "$reach/" || exit 1
        LD_LIBRARY_PATH=$reach run undumpable setpriv --reuid=nobody --regid=nogroup --clear-groups \
            "$reach/probe" --direct "$reach/${helper##*/}" --undumpable
        has undumpable.out '^    (no callers: cannot unwind the thread: Permission denied)$'
    fi
    # Its time limit holds whatever it inherits: every signal blocked and
    # SIGALRM ignored, with a pipe that it cannot write to.
    started=$(date +%s)
    run inherited timeout -k 5 30 ./probe --direct "$helper" --inherited
    [ $(($(date +%s) - started)) -le 10 ] || fail "inherited: the helper outlived its time limit"
    has inherited.out '^status: signal 14$'
    ;;
*)
    echo "unknown group $group"; exit 2 ;;
esac

finish "insremque-stack, $group"
