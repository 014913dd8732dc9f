#!/bin/sh
# SPDX-License-Identifier: MIT
# check_preload.sh GROUP INSREMQUE_CHECK STANDIN WORK_DIR CC CFLAGS BITS
#
# insremque-check on a stand-in for a program that cannot be rebuilt, which
# corrupts its queue with a double insert (see standin.c).  Each GROUP is a
# table of cases:
#   run       the checked run, --keep-going, --log, the verdict, the call
#             site, the loader's bindings, and how the tool is reached
#   refuse    each program that preloading cannot reach, refused before it
#             runs with one line and a status of its own
#   callers   the callers that a report names, with their files and lines
#   privileged  the same for setuid, setgid and capable programs (as root)
#   options   the options' values, the log's rules, errno
#   summary   the summary at exit after fork, exec, _exit and quick_exit
#   signals   the program's signals and status are its own
#   users     another user's files in TMPDIR, and what another user cannot
#             read or write
# Exits 77 (skipped) when the group needs something this machine or user
# lacks (see skip in lib.sh).
set -u
source=$(cd "$(dirname "$0")" && pwd)
group=$1 check=$2 standin=$3 work=$4 cc=$5 cflags=$6 bits=$7
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# shellcheck source=tests/lib.sh
. "$source/../lib.sh"
# cc_program NAME SOURCE [FLAGS...]: a program built with this build's flags
cc_program() {
    out=$1 source_text=$2; shift 2
    printf '%s\n' "$source_text" >"$out.c"
    # shellcheck disable=SC2086
    "$cc" $cflags "$@" -o "$out" "$out.c" 2>"$out.build.err" ||
        { fail "cannot build $out: $(cat "$out.build.err")"; return 1; }
}
main='int main(void) { return 0; }'
# The directory of the plain shared library that the stand-in runs with,
# for the programs built here.
library=$(dirname "$(ldd "$standin" | awk '/libinsremque\.so/ { print $3 }')")
# The checked library that the command preloads, for runs without it.
preloaded="$(dirname "$check")/../lib/insremque-preload/\$LIB/libinsremque_checked.so"
# The reports' callers are the callers group's: elsewhere a report is its
# one line.
INSREMQUE_CHECK_CALLERS=0
[ "$group" != callers ] || unset INSREMQUE_CHECK_CALLERS
export INSREMQUE_CHECK_CALLERS

# Every line that the library writes begins with its process's ID.
pid='==[0-9]*== '
# The report up to its call site's address, then with the object and offset
# (whose path gives up its start, marked "...", where the line has no room).
report_head="^$pid"'insque: double insert: element 0x[0-9a-f]* already follows predecessor 0x[0-9a-f]* (called from 0x[0-9a-f]*'
report="$report_head"', \(/\|\.\.\.\).*+0x[0-9a-f]*)$'
verdict="^$pid"'insremque-check: process [0-9]* ([^)]*) aborted on a refused call$'
# summary PID CALLS REFUSED: the summary line of process PID (a pattern)
summary() {
    calls=calls
    [ "$2" != 1 ] || calls=call
    echo "^==$1== insremque-check: process $1: $2 $calls checked, $3 refused\$"
}
printf 'built: 1 2 3\nafter: 1 2 3\nfinished: 1 2\n' >sound.expected

# A copy of the tool, its library and the stand-in's shared library in DIR,
# for another user, and for another prefix.
copy_tree() {
    dir=$1
    bin=$(dirname "$check") stage=$(dirname "$(dirname "$check")")
    mkdir -p "$dir" && cp -RL "$stage/." "$dir/" &&
        cp "$standin" "$dir/standin" &&
        cp -L "$(ldd "$standin" | awk '/libinsremque\.so/ { print $3 }')" "$dir/${bin#"$stage"/}/" &&
        chmod -R a+rX "$dir"
}

# refused NAME STATUS MESSAGE COMMAND...: one line, that status, and the
# program never ran.
refused() {
    n=$1 want=$2 message=$3; shift 3
    run "$n" "$@"
    exits "$want"
    has "$n.err" "$message"
    lines "$n.err" 1
    [ ! -s "$n.out" ] || fail "$n: the program ran"
}

case $group in
run)
    # Plainly, against the plain shared library: the double insert goes
    # unseen and the queue is left corrupt (2 follows itself).
    LD_DEBUG=bindings LD_DEBUG_OUTPUT=$work/plain-bindings run plain "$standin"
    exits 0
    has plain.out '^after: 1 2 2 2 2 2 2 2 \.\.\.$'
    lacks plain.err 'insque'
    cat plain-bindings.* >plain.bindings
    has plain.bindings "/libinsremque\.so\.1 \[0\]: normal symbol \`insque'"
    lacks plain.bindings "libc\.so\.6 \[0\]: normal symbol \`insque'"

    # Checked: stopped at the double insert, by the library that the loader
    # bound in place of the plain one; the report, then the verdict of the
    # process itself.
    LD_DEBUG=bindings LD_DEBUG_OUTPUT=$work/checked-bindings run checked "$check" "$standin"
    exits 134
    has checked.out '^built: 1 2 3$'
    lacks checked.out '^after'
    has checked.err "$report"
    sed -n 2p checked.err | grep -q "$verdict" || fail "the verdict is not the second line"
    lines checked.err 2
    # The verdict names the process that the lines' prefix names, and the
    # program by the name that it was invoked by.
    p=$(sed -n 's/^==\([0-9]*\)== insque: .*/\1/p' checked.err)
    has checked.err "^==${p:-none}== insremque-check: process ${p:-none} ($standin) aborted on a refused call\$"
    # With --log, the report and the verdict go to the log, and the verdict
    # to standard error as well.
    run logged-abort "$check" --log abort.log "$standin"
    exits 134
    has abort.log "$report"
    has abort.log "$verdict"
    lines abort.log 2
    has logged-abort.err "$verdict"
    lines logged-abort.err 1
    cat checked-bindings.* >checked.bindings
    has checked.bindings "/libinsremque_checked\.so \[0\]: normal symbol \`insque'"
    lacks checked.bindings "/libinsremque\.so\.1 \[0\]: normal symbol \`insque'"

    # The call site: addr2line turns the object and offset into the function
    # that made the double insert, in standin.c (the line is the call's or
    # a later one: a return address), in a position-independent program and
    # in one linked at a fixed address.
    # shellcheck disable=SC2086
    "$cc" $cflags -std=c99 -g -no-pie -o fixed "$source/standin.c" -L"$library" \
        -Wl,-rpath,"$library" $link_insremque 2>fixed.build.err || fail "cannot build fixed: $(cat fixed.build.err)"
    run fixed-checked "$check" ./fixed
    # A library linked to start at a high address: the offset is counted
    # from where it was linked to start.
    # shellcheck disable=SC2086
    if ! "$cc" $cflags -g -shared -fPIC -Wl,-Ttext-segment=0x10000000 -I"$source/../../include" \
        -o libhigh.so "$source/high_library.c" -L"$library" -Wl,-rpath,"$library" $link_insremque \
        2>high.build.err ||
        ! "$cc" $cflags -DHIGH_MAIN -I"$source/../../include" -o high "$source/high_library.c" \
            -L. -Wl,-rpath,"$work" -lhigh 2>>high.build.err; then
        fail "cannot build the high library: $(cat high.build.err)"
    fi
    run high-checked "$check" ./high
    for name in checked fixed-checked high-checked; do
        site=$(sed -n 's/.*(called from 0x[0-9a-f]*, \(.*\)+\(0x[0-9a-f]*\))$/\1 \2/p' "$name.err")
        # shellcheck disable=SC2086
        got=$(addr2line -f -e $site | tr '\n' ' ')
        case $got in
        # (Under -flto, gcc's line table names the file <artificial>.)
        "double_insert "*/standin.c:[0-9]* | "double_insert "*"/<artificial>:"[0-9]*) ;;
        "high_double_insert "*/high_library.c:[0-9]* | "high_double_insert "*"/<artificial>:"[0-9]*) ;;
        *) fail "$name: addr2line -f -e $site gives [$got], not double_insert in standin.c" ;;
        esac
    done

    # --keep-going: the refused call is skipped, the program finishes with
    # the output of a correct program, and its process sums up at exit.
    run going "$check" --keep-going "$standin"
    exits 0
    cmp -s going.out sound.expected || { fail "--keep-going output:"; cat going.out; }
    has going.err "$report"
    p=$(sed -n 's/^==[0-9]*== insremque-check: process \([0-9]*\):.*/\1/p' going.err)
    has going.err "^==${p:-none}== insque: double insert"
    has going.err "$(summary "${p:-none}" 5 1)"
    lines going.err 2

    # One call: "1 call checked".
    # shellcheck disable=SC2086
    "$cc" $cflags -o one "$source/one_call.c" -L"$library" -Wl,-rpath,"$library" $link_insremque \
        2>one.build.err || fail "cannot build one: $(cat one.build.err)"
    run one-call "$check" --keep-going ./one
    exits 0
    has one-call.err "$(summary '[0-9]*' 1 0)"

    # --error-exitcode N: a run in which a process let a refusal pass exits
    # N, as its first process: for its own, a child's (whose status the
    # program ignores), an earlier image's, and at quick_exit; a run
    # without keeps its own status, and without --keep-going a refusal
    # still aborts.
    errorexit() {
        want=$1; shift
        run errorexit "$check" --error-exitcode 9 "$@"
        exits "$want"
    }
    errorexit 9 --keep-going "$standin"
    errorexit 0 --keep-going "$standin" --no-insert
    errorexit 3 --keep-going "$standin" --no-insert --exit 3
    errorexit 9 --keep-going "$standin" --no-insert --child "$standin" --exit 0
    errorexit 9 --keep-going "$standin" --exec "$standin"
    errorexit 9 --keep-going "$standin" --quick-exit
    errorexit 134 "$standin"
    # A process of the run that let no refused call pass keeps its own
    # status, though another one did.
    cc_program exit3 'int main(void) { return 3; }'
    printf '#!/bin/sh\n"%s"\necho "exit3: $?"\n' "$work/exit3" >probe && chmod +x probe
    run ownstatus "$check" --error-exitcode 9 --keep-going "$standin" --child "$work/probe"
    exits 9
    has ownstatus.out '^exit3: 3$'
    # Started with standard input closed, the command's own descriptors
    # (the program examined, the library identified, the count) may be 0.
    run nostdin sh -c 'exec 0<&- && exec "$@"' sh "$check" --error-exitcode 9 --keep-going "$standin"
    exits 9
    has nostdin.err "$report"
    # The program's own buffered output is not lost to that exit, and comes
    # before the summary, as it would unbuffered; so too without the option,
    # where exit() would flush it after the summary.
    for code in 9 0; do
        exitcode=--error-exitcode=$code
        [ "$code" -ne 0 ] || exitcode=""
        "$check" --keep-going ${exitcode:+"$exitcode"} "$standin" --unflushed >order.both 2>&1
        rc=$?
        [ "$rc" -eq "$code" ] || fail "${exitcode:-no --error-exitcode}: status $rc"
        output=$(grep -n '^unflushed$' order.both | cut -d: -f1)
        said=$(grep -n 'insremque-check: process' order.both | cut -d: -f1)
        if [ -z "$output" ] || [ -z "$said" ]; then
            fail "${exitcode:-no --error-exitcode}: no output, or no summary: $(cat order.both)"
        elif [ "$output" -gt "$said" ]; then
            fail "${exitcode:-no --error-exitcode}: the summary comes before the program's output: $(cat order.both)"
        fi
    done
    # What the environment brings is replaced by the command's own.
    INSREMQUE_CHECK_ERROR_EXITCODE=5 INSREMQUE_CHECK_RUN=1:3:4:5 run handed "$check" --keep-going "$standin"
    exits 0
    lines handed.err 2
    # The library alone, given a value that the command did not set: a
    # warning, and the program's own status.
    # A file of this script's, open on descriptor 9, stands for the counts.
    printf '\0\0\0\0\0\0\0\0\0\0\0\0' >count && exec 9<>count
    file=9:$(stat -c '%d:%i' count)
    for value in junk 0 256 9x -1; do
        LD_PRELOAD=$preloaded INSREMQUE_CHECK_KEEP_GOING=1 INSREMQUE_CHECK_ERROR_EXITCODE=$value \
            INSREMQUE_CHECK_RUN="1:$file" run foreign "$standin"
        exits 0
        has foreign.err "^$pid"'insremque: INSREMQUE_CHECK_ERROR_EXITCODE='"$value"' is not what insremque-check set; the exit status is the program.s own$'
    done
    # A count that is open nowhere (this process's, its parent's, the
    # run's first process's): the status all the same for the process's
    # own refusal, and its first report says so.
    LD_PRELOAD=$preloaded INSREMQUE_CHECK_KEEP_GOING=1 INSREMQUE_CHECK_ERROR_EXITCODE=9 \
        INSREMQUE_CHECK_RUN=1:1023:1:1 run lost-count "$standin"
    exits 9
    has lost-count.err "^$pid"'insremque: the run.s count of refusals is not open in this process; only this process.s exit status tells of them$'
    lacks lost-count.err 'INSREMQUE_CHECK_'
    LD_PRELOAD=$preloaded INSREMQUE_CHECK_KEEP_GOING=1 INSREMQUE_CHECK_ERROR_EXITCODE=9 \
        INSREMQUE_CHECK_RUN=1:1023:1:1 run lost-count-quiet "$standin" --no-insert
    exits 0
    want "lost-count-quiet's errors" "" "$(grep -v 'calls checked, 0 refused$' lost-count-quiet.err)"
    for value in junk "1:$file:" 1:1023:1:1 x:0:0:0 "1:$file:1"; do
        LD_PRELOAD=$preloaded INSREMQUE_CHECK_KEEP_GOING=1 INSREMQUE_CHECK_ERROR_EXITCODE=9 \
            INSREMQUE_CHECK_RUN=$value run foreign "$standin"
        exits 9
        case $value in
        1:1023:1:1) lacks foreign.err 'INSREMQUE_CHECK_RUN' ;;
        *) has foreign.err "^$pid"'insremque: INSREMQUE_CHECK_RUN='"$value"' is not what insremque-check set; the run.s counts leave this process out$' ;;
        esac
    done
    # The bounds themselves are statuses; the process's refusal is counted
    # in the run's counts.
    printf '\0\0\0\0\0\0\0\0\0\0\0\0' >count
    for code in 1 255; do
        LD_PRELOAD=$preloaded INSREMQUE_CHECK_KEEP_GOING=1 \
            INSREMQUE_CHECK_ERROR_EXITCODE="$code" INSREMQUE_CHECK_RUN="1:$file" run foreign "$standin"
        exits "$code"
        lacks foreign.err 'INSREMQUE_CHECK_'
    done
    want "the run's refusals" 2 "$(od -An -tu4 -N4 count | tr -d ' ')"
    exec 9>&-

    # --log: the reports go to the file, appended, and not to standard error.
    echo "an earlier line" >checks.log
    run logged "$check" --keep-going --log checks.log "$standin"
    exits 0
    has checks.log '^an earlier line$'
    has checks.log "$report"
    has checks.log "$(summary '[0-9]*' 5 1)"
    lines logged.err 0
    # A log that the environment hands over is not the command's: without
    # --log the reports go to standard error, with it to its file.
    : >planted.log && exec 9>>planted.log
    planted=9:$(stat -c '%d:%i' planted.log)
    INSREMQUE_CHECK_LOG_FD=$planted run planted "$check" --keep-going "$standin"
    exits 0
    has planted.err "$report"
    INSREMQUE_CHECK_LOG_FD=$planted run planted-logged "$check" --keep-going --log own.log "$standin"
    exits 0
    has own.log "$report"
    lines planted-logged.err 0
    exec 9>&-
    lines planted.log 0

    # Standard error fully buffered, and a refusal in a signal handler.
    run buffered "$check" "$standin" --buffered
    exits 134
    has buffered.err "$report"
    run handler "$check" --keep-going "$standin" --signal
    exits 0
    has handler.err "$report"
    has handler.out '^finished: 1 2$'

    # Reached through a symlink, with CDPATH exported, from PATH, and from a
    # #! script: each run is checked.
    mkdir -p links && ln -s "$check" links/insremque-check
    printf '#!/bin/sh\nexec "%s" "$@"\n' "$standin" >script && chmod +x script
    cp "$standin" links/legacy
    for how in symlink cdpath path script; do
        case $how in
        symlink) run "$how" links/insremque-check "$standin" ;;
        cdpath) CDPATH=/:/tmp run "$how" "$check" "$standin" ;;
        path) PATH=$work/links:$PATH run "$how" insremque-check legacy ;;
        script) run "$how" "$check" ./script ;;
        esac
        if [ "$how" = script ] && [ "$bits" = 32 ]; then
            # /bin/sh is a 64-bit program, and this build's library 32-bit.
            exits 122
            has script.err '^insremque-check: the checked library for 64-bit programs is not installed'
        else
            exits 134
            has "$how.err" "$report"
        fi
    done

    # A program's name with a newline in it cannot forge a line.
    forged=$(printf 'legacy\ninsremque-check: process 1: 0 calls checked, 0 refused')
    ln -s "$standin" "$forged"
    run forged "$check" "./$forged"
    exits 134
    has forged.err "^$pid"'insremque-check: process [0-9]* (./legacy?insremque-check: process 1: 0 calls checked, 0 refused) aborted on a refused call$'
    lines forged.err 2

    # A name longer than the line is cut, and says so with "...", where
    # the line keeps the verdict's words, at its full length.
    long_dir=$(printf 'd%.0s' $(seq 200)) long_name=$(printf 'n%.0s' $(seq 200))
    mkdir "$long_dir" && ln -s "$standin" "$long_dir/$long_name"
    run long-name "$check" "./$long_dir/$long_name"
    exits 134
    has long-name.err "^$pid"'insremque-check: process [0-9]* (\./d*/n*\.\.\.) aborted on a refused call$'
    [ "$(grep 'insremque-check: process' long-name.err | wc -c)" -eq 319 ] ||
        fail "the cut verdict is not the line's 319 bytes with its newline: $(cat long-name.err)"

    # Verdicts only where a refusal aborted: a child's, not its parent's
    # (which returns the child's 134), and none for a program that exits
    # 134 by itself.
    run child "$check" "$standin" --no-insert --child "$standin"
    exits 134
    has child.err "$verdict"
    lines child.err 2
    run self134 "$check" "$standin" --no-insert --exit 134
    exits 134
    lines self134.err 0
    ;;

refuse)
    cp "$standin" not-executable && chmod a-x not-executable
    printf 'plain text\n' >text && chmod +x text
    cc_program static "$main" -static
    printf '#!%s\n' "$work/static" >static-script && chmod +x static-script
    printf '#!%s/no-interpreter\n' "$work" >lost-script && chmod +x lost-script
    if [ "$bits" = 64 ]; then other=-m32 other_bits=32 other_arch=i386; else other=-m64 other_bits=64 other_arch=amd64; fi
    # (A compiler without the other class's libraries, g++-multilib, cannot
    # build the program: that case is then left unchecked.)
    other_class=yes
    printf '%s\n' "$main" >other-class.c
    # shellcheck disable=SC2086
    "$cc" $cflags "$other" -o other-class other-class.c 2>other-class.build.err || {
        other_class=no
        unchecked "a $other_bits-bit program: $cc cannot build one ($(head -n 1 other-class.build.err))"
    }
    copy_tree "$work/with space/prefix"
    mkdir -p empty-path
    refused missing 127 '^insremque-check: .*no-such-program: not found$' "$check" "$work/no-such-program"
    refused unlisted 127 '^insremque-check: true: not found$' env PATH="$work/empty-path" "$check" true
    refused noexec 126 '^insremque-check: ./not-executable: not executable$' "$check" ./not-executable
    refused text 125 '^insremque-check: ./text is neither an ELF program nor a #! script' "$check" ./text
    refused static 125 '^insremque-check: ./static is statically linked: preloading cannot reach' "$check" ./static
    refused static-script 125 "^insremque-check: ./static-script's interpreter $work/static is statically linked" "$check" ./static-script
    refused lost-script 127 "^insremque-check: ./lost-script: its interpreter .*no-interpreter is not found$" "$check" ./lost-script
    [ $other_class = no ] ||
        refused other-class 122 "^insremque-check: the checked library for $other_bits-bit programs is not installed (.*); install the package insremque-preload:$other_arch" "$check" ./other-class
    refused space 121 "^insremque-check: the checked library's path cannot be preloaded, since it holds a space, a colon or a \\$: $work/with space/prefix/" \
        "$work/with space/prefix/bin/insremque-check" "$work/with space/prefix/standin"
    # A loader that the examination accepts by name but that is not there:
    # the exec fails as it would without the command.
    if [ "$bits" = 64 ]; then loader=/nonexistent/ld-linux-x86-64.so.2; else loader=/nonexistent/ld-linux.so.2; fi
    cc_program lost-loader "$main" -Wl,--dynamic-linker="$loader"
    refused lost-loader 127 '^insremque-check: ./lost-loader: cannot run it: No such file or directory$' \
        "$check" ./lost-loader
    run usage "$check"
    exits 2
    has usage.err '^Usage: insremque-check'
    run unknown "$check" --bogus "$standin"
    exits 2
    has unknown.err '^insremque-check: unknown option --bogus$'

    # A DEL in the program's name is written as '?', in the command's own
    # lines and in the verdict, and never reaches a terminal as it stands.
    del=$(printf 'a\177b')
    refused del-missing 127 '^insremque-check: \./a?b: not found$' "$check" "./$del"
    ln -s "$standin" "$del"
    run del-verdict "$check" "./$del"
    exits 134
    has del-verdict.err "^$pid"'insremque-check: process [0-9]* (\./a?b) aborted on a refused call$'
    for n in del-missing del-verdict; do
        want "$n: lines with a DEL" 0 "$(grep -c "$(printf '\177')" "$n.err")"
    done

    # Builtins' names are programs found in PATH, never the shell's.
    mkdir -p path
    for name in test true echo kill '['; do
        cp "$standin" "path/$name"
        PATH=$work/path run named "$check" "$name"
        exits 134
        has named.out '^built: 1 2 3$'
    done

    # A program with its own copy of the operations runs, with a warning:
    # in its static symbol table, and in its dynamic one once stripped.
    # (Hidden, as libinsremque.a's are for its callers, or the linker would
    # export them, since the C library defines these names too.)
    own='#ifndef OWN
#define OWN __attribute__((visibility("default")))
#endif
OWN void insque(void *e, void *p) { (void)e; (void)p; }
OWN void remque(void *e) { (void)e; }
int main(void) { return 0; }'
    # (Kept, where -flto would drop a hidden function that nothing calls.)
    cc_program own "$own" '-DOWN=__attribute__((used))' -fvisibility=hidden
    cc_program own-exported "$own" && strip own-exported
    for name in own own-exported; do
        run "$name" "$check" "./$name"
        exits 0
        has "$name.err" "^insremque-check: warning: ./$name defines its own insque or remque: its calls to them cannot be checked$"
        lines "$name.err" 1
    done

    run version "$check" --version
    has version.out '^insremque-check (insremque) [0-9]*\.[0-9]*\.[0-9]*$'
    run help "$check" --help
    has help.out '^Usage: insremque-check'
    ;;

options)
    # INSREMQUE_CHECK_KEEP_GOING: on, off, or a warning and off; read the
    # same way where the program binds at load, before the options are
    # read (on: the report and the summary, which counts every call).
    for now in "" 1; do
        for value in 1 yes true 0 no false '' maybe; do
            keeprun=keep${now:+-bound}-$value
            LD_BIND_NOW=$now INSREMQUE_CHECK_KEEP_GOING=$value run "$keeprun" "$check" "$standin"
            case $value in
            1 | yes | true)
                exits 0
                has "$keeprun.err" "$(summary '[0-9]*' 5 1)"
                lines "$keeprun.err" 2
                ;;
            maybe)
                exits 134
                has "$keeprun.err" "^$pid"'insremque: INSREMQUE_CHECK_KEEP_GOING=maybe is not 1, yes, true, 0, no or false: refused calls abort$'
                lines "$keeprun.err" 3
                ;;
            *) exits 134; lines "$keeprun.err" 2 ;;
            esac
        done
    done

    # A log that cannot be used stops before the program runs; a FIFO
    # without a reader too, at once.
    mkfifo fifo
    for log in '' "$work/no-directory/x.log" "$work" "$work/fifo"; do
        run badlog timeout 20 "$check" --log "$log" "$standin"
        exits 120
        has badlog.err '^insremque-check: \(cannot use the log\|the log file.s name is empty\)'
        lines badlog.err 1
        [ ! -s badlog.out ] || fail "the program ran with the log [$log]"
    done
    # Created private, and named relative to where the tool ran, whatever
    # directory the program moves to.
    (umask 0; run newlog "$check" --keep-going --log new.log "$standin" --chdir /)
    [ "$(stat -c %a new.log)" = 600 ] || fail "the log's mode is $(stat -c %a new.log)"
    has new.log "$report"

    # INSREMQUE_CHECK_LOG in the environment: the command takes it as
    # --log; and the checked archive, in a program that runs without the
    # command, opens it itself.  The reports go there, not to standard
    # error.
    INSREMQUE_CHECK_LOG=env.log run env-log "$check" --keep-going "$standin"
    exits 0
    has env.log "$report"
    has env.log "$(summary '[0-9]*' 5 1)"
    lines env-log.err 0
    # shellcheck disable=SC2086
    "$cc" $cflags -std=c99 -D_POSIX_C_SOURCE=200809L -o archived "$source/standin.c" \
        "$INSREMQUE_TEST_CHECKED_ARCHIVE" 2>archived.build.err ||
        fail "cannot build archived: $(cat archived.build.err)"
    nm archived | grep -q ' T insque$' || fail "archived does not define its own insque"
    INSREMQUE_CHECK_KEEP_GOING=1 INSREMQUE_CHECK_LOG=archived.log run archived ./archived
    exits 0
    has archived.log "^$pid"'insque: double insert'
    lines archived.err 0

    # Read once, when the library loads: a program that clears its
    # environment keeps --keep-going and --log.
    run cleared "$check" --keep-going --log cleared.log "$standin" --clearenv
    exits 0
    has cleared.log "$report"
    has cleared.log "$(summary '[0-9]*' 5 1)"

    # A log descriptor that the program closed and whose number it reused
    # for a file of its own: the report goes to standard error instead.
    # (With every descriptor taken, the call site may have no file name.)
    run reused "$check" --keep-going --log reused.log "$standin" --reuse mine
    exits 0
    [ ! -s mine ] || { fail "the report went into the program's own file:"; cat mine; }
    has reused.err "$report_head"

    # The log takes no number that the program would have had: its first
    # new descriptor is the one it gets without the command.
    run alone "$standin" --no-insert --first-fd
    run numbering "$check" --log numbering.log "$standin" --no-insert --first-fd
    exits 0
    has numbering.out "^$(grep '^first descriptor: ' alone.out)\$"
    # The same under a lower limit of descriptors: the log takes the highest
    # below that limit, not one below 1024, which the program cannot have.
    run alone16 sh -c 'ulimit -n 16 && exec "$@"' sh "$standin" --no-insert --first-fd
    run numbering16 sh -c 'ulimit -n 16 && exec "$@"' sh "$check" --log numbering16.log \
        "$standin" --no-insert --first-fd
    exits 0
    has numbering16.out "^$(grep '^first descriptor: ' alone16.out)\$"

    # A refused call in a library's constructor, which may run before the
    # checked library's: the options hold there too.
    # shellcheck disable=SC2086
    if ! "$cc" $cflags -shared -fPIC -I"$source/../../include" -o libearly.so \
        "$source/early_library.c" -L"$library" -Wl,-rpath,"$library" $link_insremque 2>early.build.err ||
        ! "$cc" $cflags -o early "$source/early_main.c" -L. -Wl,-rpath,"$work" -learly \
            2>>early.build.err; then
        fail "cannot build the early library: $(cat early.build.err)"
    fi
    run early "$check" --keep-going --log early.log ./early
    exits 0
    has early.out '^main: 1$'
    has early.log "$report"
    has early.log "$(summary '[0-9]*' 3 1)"
    # errno as the constructor had it, though its refusal read the options
    # (and tried to open the log that they name).
    LD_PRELOAD=$preloaded INSREMQUE_CHECK_KEEP_GOING=1 INSREMQUE_CHECK_LOG=$work/missing/early.log \
        run early-errno ./early
    exits 0
    has early-errno.out '^main: 1$'
    has early-errno.out '^errno in the constructor: 42$'
    has early-errno.err "$report"

    # errno as the program had it.
    run errno "$check" --keep-going "$standin" --errno
    has errno.out '^errno: 42$'

    # The log with every descriptor from the first free one to 1023 taken,
    # under a limit above 1024: it stays where it was opened, still open in
    # the program.
    python=$(command -v python3) || skip "needs python3"
    # shellcheck disable=SC2016
    run crowded "$python" -c 'import os, resource, sys
hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
try:
    resource.setrlimit(resource.RLIMIT_NOFILE, (2048, hard if hard == resource.RLIM_INFINITY else max(hard, 2048)))
except (ValueError, OSError):
    if hard <= 1024: sys.exit(77)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
def taken():
    fd = os.open("/dev/null", os.O_RDONLY)
    os.set_inheritable(fd, True)
    return fd
first = taken()
while taken() < 1023: pass
os.close(first)
os.execv(sys.argv[1], sys.argv[1:])' "$check" --keep-going --log crowded.log "$standin"
    [ "$rc" -ne 77 ] || skip "needs a limit of descriptors above 1024 (ulimit -Hn)"
    exits 0
    has crowded.log "$report"
    lines crowded.err 0
    ;;

summary)
    # After fork the child counts from zero; each process sums up its own.
    run fork "$check" --keep-going "$standin" --fork
    exits 0
    parent=$(sed -n 's/^parent: //p' fork.out) child=$(sed -n 's/^child: //p' fork.out)
    has fork.err "$(summary "${child:-none}" 2 0)"
    has fork.err "$(summary "${parent:-none}" 5 1)"
    # The first process's line for the run: its two processes, the refusal.
    has fork.err "^==${parent:-none}== insremque-check: run: 2 processes checked, 0 not checked, 1 call refused\$"
    lines fork.err 4
    # exec: the new image counts from zero, in the same process; the old
    # image's count ends with it.
    run exec "$check" --keep-going "$standin" --exec "$standin"
    exits 0
    has exec.err "$(summary '[0-9]*' 4 0)"
    lines exec.err 2
    # A program that binds its references at load, before the checked
    # library has read its options, counts every call too; so does one
    # whose environment rather than --keep-going asks to go on, for which
    # the command preloads the counting library too (past a long variable,
    # a value that names the variable, and a longer name).
    run bound env LD_BIND_NOW=1 "$check" --keep-going "$standin"
    exits 0
    has bound.err "$(summary '[0-9]*' 5 1)"
    run bound_env env LD_BIND_NOW=1 "LONG=$(printf '%0600d' 0)" X=INSREMQUE_CHECK_KEEP_GOING=0 \
        INSREMQUE_CHECK_KEEP_GOING_NOT=0 INSREMQUE_CHECK_KEEP_GOING=yes "$check" "$standin"
    exits 0
    has bound_env.err "$(summary '[0-9]*' 5 1)"
    # The library that does not count, told to go on by the environment
    # alone: it goes on, and claims no count.
    LD_PRELOAD=$preloaded INSREMQUE_CHECK_KEEP_GOING=1 run uncounted "$standin"
    exits 0
    has uncounted.err "$report"
    lines uncounted.err 1
    # The counting library needs no /proc.
    counting=$(dirname "$preloaded")/libinsremque_checked_counting.so
    if [ "$(id -u)" -eq 0 ]; then
        # shellcheck disable=SC2016 # the inner shell's
        run bound_noproc unshare -m sh -c 'mount -t tmpfs none /proc && exec "$@"' sh \
            env LD_BIND_NOW=1 LD_PRELOAD="$counting" INSREMQUE_CHECK_KEEP_GOING=1 "$standin"
        exits 0
        has bound_noproc.err "$(summary '[0-9]*' 5 1)"
    fi
    # Every call counted, made at once by more threads than have a count
    # of their own (64), or by a thread and the signal handlers that
    # interrupt it; and a child forked after them counts from zero.
    # shellcheck disable=SC2086
    "$cc" $cflags -O2 -pthread -o threads "$source/threads.c" -L"$library" -Wl,-rpath,"$library" \
        $link_insremque 2>threads.build.err || fail "cannot build threads: $(cat threads.build.err)"
    run threads "$check" --keep-going ./threads 100 200000
    exits 0
    has threads.err "$(summary '[0-9]*' 40000000 0)"
    has threads.err "$(summary '[0-9]*' 2 0)"
    has threads.err "^$pid"'insremque-check: run: 2 processes checked, 0 not checked, 0 calls refused$'
    lines threads.err 3
    run signal "$check" --keep-going ./threads --signal 2000000
    exits 0
    handled=$(sed -n 's/^handled: //p' signal.out)
    [ "${handled:-0}" -gt 100 ] || fail "signal: too few signals handled to tell [${handled:-}]"
    has signal.err "$(summary '[0-9]*' $((2 * 2000000 + 2 * ${handled:-0})) 0)"
    # A process that makes no checked call says nothing, but counts in the
    # run's line.
    cc_program nocalls "$main"
    run nocalls "$check" --keep-going "$standin" --child "$work/nocalls"
    exits 0
    has nocalls.err "^$pid"'insremque-check: run: 2 processes checked, 0 not checked, 1 call refused$'
    lines nocalls.err 3
    # quick_exit sums up; _exit cannot.
    run quick "$check" --keep-going "$standin" --quick-exit
    has quick.err "$(summary '[0-9]*' 5 1)"
    lines quick.err 2
    run underscore "$check" --keep-going "$standin" --_exit
    lines underscore.err 1
    # Without --keep-going, a run with no refusal prints nothing.
    run quiet "$check" "$standin" --no-insert
    exits 0
    lines quiet.err 0
    ;;

callers)
    # The callers of a refused call, innermost first, from the call site up
    # to main, each with its file and the line of its call, for a position-
    # independent program and one linked at a fixed address without frame
    # pointers; then for one with no symbols, one whose debug information
    # lies in a file of its own found by build ID, callers in a shared
    # library, fewer callers or none, a process that cannot be traced, and
    # refusals in a signal handler that interrupts malloc and the loader;
    # then the same from a program linked with the checked archive.
    # build NAME FLAGS...: callers.c (or what the flags name), linked
    # against the plain library
    build() {
        out=$1; shift
        # shellcheck disable=SC2086
        "$cc" $cflags "$@" -o "$out" "$source/callers.c" -L"$library" -Wl,-rpath,"$library" \
            $link_insremque -ldl 2>"$out.build.err" || fail "cannot build $out: $(cat "$out.build.err")"
    }
    # at CALL [FILE]: the line of a call in callers.c, or in FILE
    at() { grep -n "call: $1 \*/" "$source/${2:-callers.c}" | cut -d: -f1; }
    # frame WORD FUNCTION CALL [FILE]: a line of the chain
    frame() {
        file=${4:-callers.c}
        echo "^$pid   $1 0x[0-9a-f]*: $2 (.*/$(echo "$file" | sed 's/\./\\./g'):$(at "$3" "$file"))\$"
    }
    chain() {
        n=$1
        has "$n.err" "$(frame at queue_push queue_push)"
        has "$n.err" "$(frame by schedule schedule)"
        has "$n.err" "$(frame by main main)"
        sed -n 2p "$n.err" | grep -q "$(frame at queue_push queue_push)" || fail "$n: the call site is not the first frame"
        sed -n 4p "$n.err" | grep -q "$(frame by main main)" || fail "$n: main is not the last frame"
        lines "$n.err" 5
    }
    build pie -g -O1
    build fixed -g -O2 -no-pie -fomit-frame-pointer
    for name in pie fixed; do
        run "$name" "$check" --keep-going "./$name"
        exits 0
        chain "$name"
    done

    # C++, in two units, the call site in the second: an inline function
    # inlined into a block of a function of a namespace, which a member
    # function calls.  Each is named as in the source, the functions that
    # are called demangled, and each has its call's line.
    # shellcheck disable=SC2086
    { "$cc" -x c++ -fno-exceptions $cflags -g -O2 -DCALLERS_MAIN -c -o cxx-main.o \
        "$source/callers_cxx.cpp" &&
        "$cc" -x c++ -fno-exceptions $cflags -g -O2 -c -o cxx-jobs.o "$source/callers_cxx.cpp" &&
        "$cc" $cflags -o cxx cxx-main.o cxx-jobs.o -L"$library" -Wl,-rpath,"$library" \
            $link_insremque; } 2>cxx.build.err || fail "cannot build cxx: $(cat cxx.build.err)"
    run cxx "$check" --keep-going ./cxx
    exits 0
    n=1 # the report's line, after the refusal's own
    for row in "at|link|link" "by|jobs::run(jobs::job\*, jobs::job\*)|run" \
        "by|jobs::queue::push(jobs::job\*, jobs::job\*)|push" "by|main|main"; do
        n=$((n + 1))
        IFS='|' read -r word function call <<EOF_ROW
$row
EOF_ROW
        sed -n "${n}p" cxx.err | grep -q "$(frame "$word" "$function" "$call" callers_cxx.cpp)" ||
            fail "cxx: line $n is not [$word $function, at the call $call]: $(cat cxx.err)"
    done
    lines cxx.err 6

    # Stripped: the object and offset (of the return address, as in the
    # call site), which addr2line turns into the call, less one.
    cp pie stripped && strip stripped
    run stripped "$check" --keep-going ./stripped
    site=$(sed -n "2s/^$pid   at 0x[0-9a-f]*: ??? (.*\/stripped+\(0x[0-9a-f]*\))\$/\1/p" stripped.err)
    got=$(addr2line -f -e pie "$(printf '0x%x' $((${site:-1} - 1)))" | tr '\n' ' ')
    case $got in
    # (Under -flto, gcc's line table names the file <artificial>.)
    "queue_push "*/callers.c:"$(at queue_push)"* | "queue_push "*"/<artificial>:$(at queue_push)"*) ;;
    *) fail "stripped: addr2line -f -e pie [$site] gives [$got]:"; cat stripped.err ;;
    esac

    # The debug information in a file of its own, where a -dbgsym package
    # puts it: /usr/lib/debug/.build-id/NN/REST.debug.
    if [ "$(id -u)" -eq 0 ]; then
        cp pie split && objcopy --only-keep-debug split split.debug && strip split
        id=$(readelf -n split | sed -n 's/.*Build ID: *\([0-9a-f]*\).*/\1/p')
        store=/usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)
        debug=$store/$(echo "$id" | cut -c3-).debug
        if [ -z "$id" ] || [ -e "$debug" ]; then
            fail "no build ID in split, or $debug is there already"
        else
            made=no
            [ -d "$store" ] || { mkdir -p "$store" && made=yes; }
            cp split.debug "$debug"
            run split "$check" --keep-going ./split
            rm -f "$debug"
            [ "$made" = no ] || rmdir "$store"
            chain split
        fi
    else
        unchecked "a debug file found by build ID: installing one in /usr/lib/debug needs root"
    fi

    # Fewer callers, or none.
    run one "$check" --keep-going --callers 1 ./pie
    has one.err "$(frame by schedule schedule)"
    lines one.err 4
    run none "$check" --keep-going --callers=0 ./pie
    lines none.err 2
    INSREMQUE_CHECK_CALLERS=2 run env "$check" --keep-going ./pie
    lines env.err 5
    INSREMQUE_CHECK_CALLERS=100 run most "$check" --keep-going ./pie
    lines most.err 5
    # The option wins over the environment, for none too.
    INSREMQUE_CHECK_CALLERS=2 run over "$check" --keep-going --callers 1 ./pie
    lines over.err 4
    INSREMQUE_CHECK_CALLERS=2 run over-none "$check" --keep-going --callers 0 ./pie
    lines over-none.err 2
    # A value out of bounds, or no number: a warning, and the default 8
    # (here, the three frames up to main).
    for value in 101 x ''; do
        INSREMQUE_CHECK_CALLERS=$value run bad-callers "$check" --keep-going ./pie
        has bad-callers.err "^$pid"'insremque: INSREMQUE_CHECK_CALLERS='"$value"' is not a number from 0 to 100: reports name 8 callers$'
        lines bad-callers.err 6
    done

    # In a shared library, called from the program.
    # shellcheck disable=SC2086
    if ! "$cc" $cflags -g -shared -fPIC -I"$source/../../include" -o libhigh.so \
        "$source/high_library.c" -L"$library" -Wl,-rpath,"$library" $link_insremque 2>high.build.err ||
        ! "$cc" $cflags -g -DHIGH_MAIN -I"$source/../../include" -o high "$source/high_library.c" \
            -L. -Wl,-rpath,"$work" -lhigh 2>>high.build.err; then
        fail "cannot build the high library: $(cat high.build.err)"
    fi
    run high "$check" --keep-going ./high
    has high.err "^$pid   at 0x[0-9a-f]*: high_double_insert (.*/high_library\.c:[0-9]*)\$"
    has high.err "^$pid   by 0x[0-9a-f]*: main (.*/high_library\.c:[0-9]*)\$"

    # A process that cannot be traced says so, and goes on.
    run traced "$check" --keep-going ./pie --traced
    exits 0
    has traced.err "^$pid   (no callers: the thread is traced already (by a debugger, say))\$"

    # Refusals in a signal handler that interrupts malloc, free, dlopen and
    # dlclose, again and again: each is reported with its callers, and the
    # program finishes.
    run signal timeout 120 "$check" --keep-going ./pie --signal
    exits 0
    has signal.out '^refusals: 20$'
    want "signal handler frames" 20 "$(grep -c "$(frame at on_alarm on_alarm)" signal.err)"

    # A program linked with the checked archive runs the helper itself (the
    # one that INSREMQUE_CHECK_STACK_HELPER names, here the build's): the
    # same chain, in its own report, and in the signal handler too.
    # shellcheck disable=SC2086
    "$cc" $cflags -g -O1 -o archived "$source/callers.c" "$INSREMQUE_TEST_CHECKED_ARCHIVE" -ldl \
        2>archived.build.err || fail "cannot build archived: $(cat archived.build.err)"
    nm archived | grep -q ' T insque$' || fail "archived does not define its own insque"
    export INSREMQUE_CHECK_STACK_HELPER="$INSREMQUE_TEST_STACK_HELPER" INSREMQUE_CHECK_KEEP_GOING=1
    run archived ./archived
    exits 0
    chain archived
    run archived-signal timeout 120 ./archived --signal
    exits 0
    want "signal handler frames" 20 "$(grep -c "$(frame at on_alarm on_alarm)" archived-signal.err)"
    unset INSREMQUE_CHECK_STACK_HELPER INSREMQUE_CHECK_KEEP_GOING
    ;;

privileged)
    # Programs that the kernel runs with AT_SECURE, where the loader ignores
    # preloading: those that the exec gives rights that the caller's real
    # IDs lack.  Making them needs root (another owner, a file capability).
    # A setuid program that the caller owns is not one of them, nor one
    # with file capabilities that root runs: the loader preloads there.
    [ "$(id -u)" -eq 0 ] || skip "needs root, to give a program another owner and a file capability"
    command -v setcap >/dev/null || skip "needs setcap (Debian: libcap2-bin)"
    command -v setpriv >/dev/null || skip "needs setpriv (Debian: util-linux)"
    { cp "$standin" setuid && chown nobody setuid && chmod u+s setuid; } || fail "cannot make ./setuid"
    { cp "$standin" setgid && chgrp nogroup setgid && chmod g+s setgid; } || fail "cannot make ./setgid"
    # Root's group, for a caller whose user ID is that number, not its group.
    { cp "$standin" setgid-root && chgrp 0 setgid-root && chmod g+s setgid-root; } ||
        fail "cannot make ./setgid-root"
    { cp "$standin" capable && setcap cap_net_raw+ep capable 2>setcap.err; } ||
        fail "cannot give a file capabilities: $(cat setcap.err)"
    refused setuid 124 '^insremque-check: ./setuid is setuid or setgid: the loader ignores preloading there' "$check" ./setuid
    refused setgid 124 '^insremque-check: ./setgid is setuid or setgid' "$check" ./setgid
    refused setgid-root 124 '^insremque-check: ./setgid-root is setuid or setgid' \
        setpriv --regid=nogroup --clear-groups "$check" ./setgid-root
    # The command with an effective group other than its real one: so
    # would the program be, whatever its file.
    refused egid 124 "^insremque-check: the command runs with an effective user or group ID other than its real one: the loader would ignore preloading in $standin;" \
        setpriv --egid=nogroup --keep-groups "$check" "$standin"
    # Root runs a program with file capabilities checked; another user
    # cannot (the command and the program copied where that user reaches).
    run capable-root "$check" ./capable
    exits 134
    has capable-root.err "$report"
    has capable-root.err "$verdict"
    shared=$(mktemp -d /tmp/insremque-privileged.XXXXXX) && chmod 755 "$shared" || exit 1
    trap 'rm -rf "$shared"' EXIT
    copy_tree "$shared/tree"
    { cp ./capable "$shared/capable" && setcap cap_net_raw+ep "$shared/capable"; } ||
        fail "cannot copy ./capable"
    refused capable-user 124 "^insremque-check: $shared/capable has file capabilities: the loader ignores preloading there unless root runs it" \
        setpriv --reuid=nobody --regid=nogroup --clear-groups "$shared/tree/bin/insremque-check" "$shared/capable"
    ;;

signals)
    # A death by a signal is a death by that signal, in the shell too.
    # shellcheck disable=SC2016
    run segv sh -c '"$0" "$1" --no-insert --raise 11; echo "status $?"' "$check" "$standin"
    has segv.out '^status 139$'
    # The program gets the SIGPIPE disposition that the command was given
    # (which ignores it for itself, to see a closed standard error).
    cc_program pipe '#include <signal.h>
#include <stdio.h>
int main(void) {
    struct sigaction a;
    sigaction(SIGPIPE, 0, &a);
    puts(a.sa_handler == SIG_IGN ? "ignored" : "default");
    return 0;
}'
    run pipe-default "$check" ./pipe
    has pipe-default.out '^default$'
    # shellcheck disable=SC2016
    run pipe-ignored sh -c 'trap "" PIPE; exec "$0" ./pipe' "$check"
    has pipe-ignored.out '^ignored$'
    python=$(command -v python3) || skip "needs python3"
    run python "$python" "$source/signals.py" "$check" "$standin"
    has python.out '^segv -11$'
    has python.out '^term -15$'
    has python.out "^loop ready ''$"
    has python.out '^closed refusal 127$'
    has python.out '^closed summary 0$'
    ;;

users)
    # Another user's symlink, FIFO, file and directory in TMPDIR change
    # nothing, and no file is made there.  What nobody must reach lies in a
    # folder of its own in /tmp, whatever the build folder's permissions.
    command -v setpriv >/dev/null || skip "needs setpriv (Debian: util-linux)"
    [ "$(id -u)" -eq 0 ] || skip "needs root, to act as another user"
    shared=$(mktemp -d /tmp/insremque-users.XXXXXX) && chmod 755 "$shared" || exit 1
    trap 'rm -rf "$shared"' EXIT
    copy_tree "$shared/tree"
    tool=$shared/tree/bin/insremque-check
    as_nobody="--reuid=nobody --regid=nogroup --clear-groups"
    LD_LIBRARY_PATH=$shared/tree/bin
    export LD_LIBRARY_PATH
    tmp=$shared/tmp
    mkdir -m 1777 "$tmp"
    echo "precious" >"$shared/victim" && chmod 644 "$shared/victim"
    # shellcheck disable=SC2016
    # shellcheck disable=SC2086
    setpriv $as_nobody sh -c 'cd "$1" && ln -s "$2" insremque-check.link && mkfifo insremque-check.fifo &&
        echo theirs >insremque-check.file && mkdir insremque-check.dir' sh "$tmp" "$shared/victim" ||
        fail "nobody cannot plant files in $tmp"
    ls -la "$tmp" >tmp.before
    TMPDIR=$tmp run tmp-checked timeout 20 "$tool" "$shared/tree/standin"
    exits 134
    has tmp-checked.err "$verdict"
    TMPDIR=$tmp run tmp-going timeout 20 "$tool" --keep-going "$shared/tree/standin"
    exits 0
    ls -la "$tmp" >tmp.after
    cmp -s tmp.before tmp.after || { fail "TMPDIR changed:"; diff tmp.before tmp.after; }
    [ "$(cat "$shared/victim")" = precious ] || fail "the planted symlink's target changed"

    # As another user: a statically linked program that user cannot read
    # (mode 0711) cannot be examined, and a log that user cannot write stops
    # the run.
    cc_program "$shared/unreadable" "$main" -static && chmod 0711 "$shared/unreadable"
    mkdir -m 755 "$shared/locked"
    # shellcheck disable=SC2086
    run unreadable setpriv $as_nobody "$tool" "$shared/unreadable"
    exits 123
    has unreadable.err '^insremque-check: .*unreadable cannot be read (Permission denied), so it cannot be examined'
    # shellcheck disable=SC2086
    run unwritable setpriv $as_nobody "$tool" --log "$shared/locked/x.log" "$shared/tree/standin"
    exits 120
    has unwritable.err "^insremque-check: cannot use the log $shared/locked/x.log: Permission denied$"

    # A log that another user planted in a shared directory, for root to
    # write: a link (to a file of root's, or dangling), a file of theirs,
    # and a directory of theirs on the way.  Each is refused, nothing is
    # written or made where they point, and the program does not run.
    # shellcheck disable=SC2016
    # shellcheck disable=SC2086
    setpriv $as_nobody sh -c 'cd "$1" && ln -s "$2" victim.log && ln -s "$1/made-by-root" dangling.log &&
        echo theirs >theirs.log && chmod 666 theirs.log && mkdir theirs && ln -s "$1/theirs" via' \
        sh "$tmp" "$shared/victim" || fail "nobody cannot plant the logs in $tmp"
    for planted in victim.log:"it is a symbolic link; name the file it leads to" \
        dangling.log:"it is a symbolic link; name the file it leads to" \
        theirs.log:"the file belongs to another user" \
        theirs/x.log:"the directory $tmp/theirs belongs to another user" \
        via/x.log:"the link $tmp/via belongs to another user"; do
        log=$tmp/${planted%%:*}
        run planted "$tool" --keep-going --log "$log" "$shared/tree/standin"
        exits 120
        has planted.err "^insremque-check: cannot use the log $log: ${planted#*:}\$"
        [ ! -s planted.out ] || fail "$log: the program ran"
    done
    [ "$(cat "$shared/victim")" = precious ] || fail "the planted link's target was written"
    [ ! -e "$tmp/made-by-root" ] || fail "root made a file where a dangling link pointed"
    [ "$(cat "$tmp/theirs.log")" = theirs ] || fail "another user's log was written"
    [ ! -e "$tmp/theirs/x.log" ] || fail "root made a file in another user's directory"

    # The file that the command checked is the file that every process
    # writes, though the name leads elsewhere by the time they write: the
    # program (a shell, so 64-bit only) replaces the name by a link, then
    # runs the stand-in.
    if [ "$bits" = 64 ]; then
        mkdir -m 700 "$shared/mine"
        # shellcheck disable=SC2016
        run swapped "$tool" --keep-going --log "$shared/mine/x.log" sh -c \
            'mv "$1/x.log" "$1/kept.log" && ln -s "$2" "$1/x.log" && exec "$3"' \
            sh "$shared/mine" "$shared/victim" "$shared/tree/standin"
        [ "$(cat "$shared/victim")" = precious ] || fail "a later process wrote where the name led"
        has "$shared/mine/kept.log" "$report"
    fi
    ;;
*)
    echo "unknown group $group"; exit 2 ;;
esac

finish "insremque-check, $group"
