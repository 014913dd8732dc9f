#!/bin/sh
# SPDX-License-Identifier: MIT
# check_children.sh INSREMQUE_CHECK CHILDREN WORK_DIR CC CFLAGS BITS
#
# insremque-check follows the program's children, as valgrind's
# --trace-children=yes does: a child whose environment lost or replaced the
# checked library's LD_PRELOAD entry gets it back, through each exec
# function and posix_spawn, and a child that cannot be checked runs, named
# where the reports go.  A small project of our own runs plainly and
# checked: children.py, a suite whose cases start children in each way
# (some with an LD_PRELOAD of their own, as git's test-lib.sh sets one),
# and CHILDREN (children.c), which starts one in each way, or uses a queue.
# The outputs and statuses are the plain run's; each child binds to the
# checked library in a run that calls nothing, and its calls are counted
# in the run that calls; a refusal planted in a grandchild is reported.
# A 32-bit build has no checked library for the 64-bit python and sh: its
# cases are those of CHILDREN alone.
set -u
source=$(cd "$(dirname "$0")" && pwd)
check=$1 children=$2 work=$3 cc=$4 cflags=$5 bits=$6
rm -rf "$work" && mkdir -p "$work/bin" && cd "$work" || exit 1
# shellcheck source=tests/lib.sh
. "$source/../lib.sh"
unset LD_PRELOAD INSREMQUE_CHECK_KEEP_GOING INSREMQUE_CHECK_LOG INSREMQUE_CHECK_TRACE_CHILDREN
# Reports are their one line here.
INSREMQUE_CHECK_CALLERS=0
export INSREMQUE_CHECK_CALLERS
pid='==[0-9]*== '
bin=$work/bin
PATH=$bin:$PATH
export PATH
# The interpreter itself, not a wrapper that finds it (pyenv's shims).
python=$(python3 -c 'import sys; print(sys.executable)') || skip "needs python3"
PYTHON=$python
export PYTHON
# Python and the shell run checked only where the build's class is theirs.
system_class=$(od -An -tu1 -j4 -N1 "$python" | tr -d ' ')
[ -n "$system_class" ] || fail "cannot read $python"
native=no
[ "$system_class" = $((bits / 32)) ] && native=yes

# The programs.  A name of children.c's own, for the child that a way
# starts (the way's program is `children`).
cp "$children" "$bin/children" && cp "$children" "$bin/child" || exit 1
printf 'int puts(const char *);\nint main(void) { return puts("static") < 0; }\n' >static.c
printf 'int puts(const char *);\nint main(void) { return puts("other class") < 0; }\n' >other.c
# shellcheck disable=SC2086
"$cc" $cflags -static -o "$bin/static" static.c 2>build.err ||
    fail "cannot build a static program: $(cat build.err)"
other_flag=-m32
[ "$bits" = 64 ] || other_flag=-m64
# shellcheck disable=SC2086
"$cc" $cflags $other_flag -o "$bin/other" other.c 2>build.err ||
    fail "cannot build a program of the other class: $(cat build.err)"
# The launcher of the other class, for a child of this class through one
# of that class.
# shellcheck disable=SC2086
"$cc" $cflags $other_flag -DCHILDREN_WITHOUT_QUEUE -o "$bin/children_other" "$source/children.c" \
    2>build.err ||
    fail "cannot build the launcher of the other class: $(cat build.err)"
printf '#!%s\n' "$bin/static" >"$bin/script" && chmod +x "$bin/script"
# Copies of echo: setuid and setgid to nobody (as root), and with file
# capabilities, which root runs as it stands, checked.
for copy in setuid setgid capable; do cp /bin/echo "$bin/$copy"; done
privileged=no
if [ "$(id -u)" = 0 ]; then
    chown nobody "$bin/setuid" && chmod 4755 "$bin/setuid" &&
        chgrp "$(id -g nobody)" "$bin/setgid" && chmod 2755 "$bin/setgid" && privileged=yes
    if command -v setcap >/dev/null; then setcap cap_net_raw+ep "$bin/capable" 2>/dev/null; fi
else
    unchecked "setuid and setgid children (they need root)"
fi
# A harmless library for the children's own LD_PRELOAD: the C library's
# malloc checker, where the loader takes it in silence, else one of ours.
harmless=libc_malloc_debug.so.0
if [ "$(LD_PRELOAD=$harmless "$bin/children" none 2>&1)" != none ]; then
    echo 'int harmless;' >harmless.c
    # shellcheck disable=SC2086
    "$cc" $cflags -shared -fPIC -o libharmless.so harmless.c || fail "cannot build a library"
    harmless=$work/libharmless.so
fi
# The entry that the command preloads, and the one for --keep-going.
entry=$("$check" children env | sed -n 's/^LD_PRELOAD=//p')
counting_entry=$("$check" --keep-going children env | sed -n 's/^LD_PRELOAD=//p')
# shellcheck disable=SC2016 # the loader's $LIB, as it stands
case $entry in /*'/$LIB/libinsremque_checked.so') ;; *) fail "the entry is [$entry]" ;; esac

# Each way of starting a child, and the name that the way takes.
ways="execve execv execvp execvpe execl execlp execle fexecve posix_spawn posix_spawnp vfork handler"
target() {
    case $1 in execvp | execvpe | execlp | posix_spawnp) echo child ;; *) echo "$bin/child" ;; esac
}
# The ways of a project's suite (child_ways.sh), where python and sh can
# run checked.
suite_ways="python shell suite"
way_command() { # WAY ARGUMENT: the command line that starts the child
    case $1 in
    python | shell | suite) echo sh "$source/child_ways.sh" "$1" "$harmless" "$bin/child" "$2" ;;
    *) echo children "$1" "$harmless" "$(target "$1")" "$2" ;;
    esac
}
all_ways=$ways
[ $native = no ] || all_ways="$ways $suite_ways"

# What is bound to the checked library.
# (The loader names the program as exec was given it: by its path, or by
# the name that PATH found.)
checked_binding() { # SYMBOL: the pattern of the child's binding of SYMBOL
    echo "binding file \($bin/\)\?child \[0\] to .*/libinsremque_checked[a-z_]*\.so \[0\]: normal symbol .$1'"
}

if test_case bindings; then
    # Started in each way with its preload replaced, and calling nothing,
    # the child is bound to the checked library; plainly, to the plain one.
    for way in $all_ways; do
        mkdir "bound-$way"
        # shellcheck disable=SC2046 # the way's words
        LD_BIND_NOW=1 LD_DEBUG=bindings LD_DEBUG_OUTPUT=$work/bound-$way/b \
            run "bound-$way" "$check" $(way_command "$way" none)
        exits 0
        want "$way: the output" none "$(cat "bound-$way.out")"
        cat "bound-$way"/b.* >"bound-$way.bindings"
        has "bound-$way.bindings" "$(checked_binding insque)"
        has "bound-$way.bindings" "$(checked_binding remque)"
    done
    mkdir plain-bound
    LD_BIND_NOW=1 LD_DEBUG=bindings LD_DEBUG_OUTPUT=$work/plain-bound/b \
        run plain-bound children execve "$harmless" "$bin/child" none
    cat plain-bound/b.* >plain-bound.bindings
    lacks plain-bound.bindings "$(checked_binding insque)"
    has plain-bound.bindings "binding file $bin/child \[0\] to .*/libinsremque\.so\.[0-9]* \[0\]: normal symbol .insque'"
fi

summary_of() { # CALLS REFUSED: a child's summary line
    echo "^$pid"'insremque-check: process [0-9]*: '"$1 calls checked, $2 refused\$"
}

if test_case followed; then
    # Calling, in each way: the child's calls are checked, and counted in
    # its summary; nothing is written to the program's standard error.
    for way in $all_ways; do
        # shellcheck disable=SC2046
        run "queue-$way" "$check" --keep-going --log "queue-$way.log" $(way_command "$way" queue)
        exits 0
        want "$way: the output" "queue: 1 2" "$(cat "queue-$way.out")"
        lines "queue-$way.err" 0
        has "queue-$way.log" "$(summary_of 4 0)"
        lacks "queue-$way.log" "insremque:"
    done
    # A vfork child runs in its parent's memory: what it takes there to
    # build its child's environment, it gives back.
    run vforks "$check" children vforks "$harmless" "$bin/child" none
    exits 0
    has vforks.out '^mappings kept: 0$'
fi

if test_case planted; then
    # A double insert in a grandchild whose preload a launcher replaced:
    # reported, and the run fails, with --keep-going and without.
    for mode in --keep-going ""; do
        # shellcheck disable=SC2086
        run planted "$check" $mode --log planted.log --error-exitcode=1 \
            children posix_spawn - "$bin/children" vfork "$harmless" "$bin/child" plant
        exits 1
        has planted.log "^$pid"'insque: double insert: '
        if [ -n "$mode" ]; then
            has planted.out '^planted$'
            lines planted.err 0
        else
            # (An abort's verdict goes to standard error as well.)
            has planted.err "^$pid"'insremque-check: process [0-9]* (.*/child) aborted on a refused call$'
            lines planted.err 1
        fi
        rm -f planted.log
    done
fi

if test_case suite && [ $native = yes ]; then
    # The project's suite, plainly and checked: the same output and status;
    # every child that uses the queue checked, every one that cannot be
    # checked named, and a refusal planted in a grandchild reported.
    run plain "$python" "$source/children.py" "$bin" "$harmless"
    exits 0
    lacks plain.out FAIL
    run plain-planted "$python" "$source/children.py" "$bin" "$harmless" plant
    exits 0
    queues=$(grep -c '"queue' "$source/children.py")
    for mode in --keep-going ""; do
        # shellcheck disable=SC2086
        run suite "$check" $mode --log suite.log --error-exitcode=1 \
            "$python" "$source/children.py" "$bin" "$harmless"
        exits 0
        want "the suite's output ($mode)" "$(cat plain.out)" "$(cat suite.out)"
        want "the suite's errors ($mode)" "$(cat plain.err)" "$(cat suite.err)"
        lacks suite.log "insremque:"
        if [ -n "$mode" ]; then
            # The children that use a queue: one a case, two in the suite's
            # case, and the one of each launcher's way.
            want "the children checked" $((queues + 1 + $(echo "$ways" | wc -w))) \
                "$(grep -c "$(summary_of 4 0)" suite.log)"
        fi
        has suite.log "^$pid"'insremque-check: process [0-9]*: '"$bin"'/static not checked: statically linked$'
        has suite.log "^$pid"'insremque-check: process [0-9]*: '"$bin"'/other not checked: no checked library for '$((96 - bits))'-bit programs$'
        has suite.log "^$pid"'insremque-check: process [0-9]*: '"$bin"'/script not checked: statically linked (through its interpreter '"$bin"'/static)$'
        named=3
        if [ $privileged = yes ]; then
            has suite.log "^$pid"'insremque-check: process [0-9]*: '"$bin"'/setuid not checked: setuid$'
            has suite.log "^$pid"'insremque-check: process [0-9]*: '"$bin"'/setgid not checked: setgid$'
            named=5
        fi
        want "the children named" $named "$(grep -c ' not checked: ' suite.log)"
        [ -z "$mode" ] ||
            has suite.log "^$pid"'insremque-check: run: [0-9]* processes checked, '"$named"' not checked, 0 calls refused$'
        [ -n "$mode" ] || lacks suite.log 'insremque-check: run:'
        rm -f suite.log
        # shellcheck disable=SC2086
        run planted "$check" $mode --log planted.log --error-exitcode=1 \
            "$python" "$source/children.py" "$bin" "$harmless" plant
        exits 1
        want "the planted suite's output ($mode)" "$(cat plain-planted.out)" "$(cat planted.out)"
        has planted.log "^$pid"'insque: double insert: '
        rm -f planted.log
    done
fi

if test_case named; then
    # A copy of the stage tree without the other class's links, as where
    # only this class's package is installed; and one where a library of
    # the other class stands at each of them.
    stage=$(dirname "$(dirname "$check")")
    if ! cp -a "$stage" only || ! cp -a "$stage" both; then fail "cannot copy $stage"; fi
    if [ "$bits" = 64 ]; then other_values="lib/i386-linux-gnu lib32"; else other_values="lib/x86_64-linux-gnu lib64"; fi
    echo 'int other_library;' >other_library.c
    # shellcheck disable=SC2086
    "$cc" $cflags $other_flag -shared -fPIC -o other_library.so other_library.c ||
        fail "cannot build a library of the other class"
    for value in $other_values; do
        rm -rf "only/lib/insremque-preload/$value"
        mkdir -p "both/lib/insremque-preload/$value"
        for library in libinsremque_checked.so libinsremque_checked_counting.so; do
            ln -sf "$work/other_library.so" "both/lib/insremque-preload/$value/$library"
        done
    done
    # Each child that cannot be checked, started in each way: it runs, its
    # output and status its own, and a line in the log names it, with the
    # reason; the program's standard error gets nothing.
    # PROGRAM|REASON
    while IFS='|' read -r program reason; do
        for way in execve posix_spawn vfork handler fexecve; do
            for given in - "$harmless"; do
                run "named-$way.plain" children "$way" "$given" "$bin/$program" none
                run "named-$way" only/bin/insremque-check --log named.log children "$way" "$given" \
                    "$bin/$program" none
                want "$program, $way, [$given]: the output" "$(cat "named-$way.plain.out")" \
                    "$(cat "named-$way.out")"
                # (The other class's loader, given the entry that the
                # program kept, says that it cannot load it.)
                if [ "$program" = other ] && [ "$given" = - ]; then
                    has "named-$way.err" "^ERROR: ld.so: object '.*/\$LIB/libinsremque_checked.so' from LD_PRELOAD cannot be preloaded"
                    lines "named-$way.err" 1
                else
                    want "$program, $way, [$given]: the errors" "$(cat "named-$way.plain.err")" \
                        "$(cat "named-$way.err")"
                fi
                # (Not where the exec fails: a script that fexecve runs
                # from a descriptor closed on exec.)
                if grep -q "^$way: " "named-$way.plain.out"; then
                    [ ! -s named.log ] || fail "$program, $way: a child that did not run is named"
                else
                    has named.log "^$pid"'insremque-check: process [0-9]*: '"$bin/$program not checked: $reason\$"
                    lines named.log 1
                fi
                rm -f named.log
            done
        done
    done <<ROWS
static|statically linked
other|no checked library for $((96 - bits))-bit programs
script|statically linked (through its interpreter $bin/static)
ROWS
    # A process whose checked library is gone since it started (as where
    # it changed its root): its child is named, and not given an entry that
    # its loader would complain of.
    if [ $native = yes ]; then
        cp -a "$stage" gone
        # shellcheck disable=SC2016 # the inner shell's
        run gone gone/bin/insremque-check --log gone.log sh -c \
            'rm -r "$0/lib" && LD_PRELOAD=$1 exec "$2" queue' gone "$harmless" "$bin/child"
        exits 0
        has gone.out '^queue: 1 2$'
        lines gone.err 0
        has gone.log "^$pid"'insremque-check: process [0-9]*: '"$bin"'/child not checked: the checked library is not there for it$'
    fi
    # A log that is a pipe whose reader is gone: the line cannot be
    # written, and the SIGPIPE that it raised is taken back, so that the
    # program goes on as it would have.
    if [ $native = yes ]; then
        mkfifo pipe.log
        sh -c 'exec 3<pipe.log; sleep 1' &
        reader=$!
        # shellcheck disable=SC2016 # the inner shell's
        run piped "$check" --log "$work/pipe.log" sh -c 'sleep 2; exec "$@"' sh \
            children posix_spawn "$harmless" "$bin/static"
        wait "$reader"
        exits 0
        has piped.out '^static$'
    fi
    # Under a seccomp filter, which may kill the process for the system
    # calls that examine a child, children are not followed: the exec is
    # the program's.
    run seccomp.plain children seccomp - "$bin/child" none
    run seccomp "$check" --log seccomp.log children seccomp "$harmless" "$bin/child" none
    exits 0
    want "under seccomp: the output" "$(cat seccomp.plain.out)" "$(cat seccomp.out)"
    lines seccomp.log 0
    # Root with another effective user: whatever it runs, it runs with
    # AT_SECURE.
    if [ $privileged = yes ]; then
        run named-euid "$check" --log euid.log children seteuid - "$bin/child" none
        exits 0
        has named-euid.out '^none$'
        has euid.log "^$pid"'insremque-check: process [0-9]*: '"$bin"'/child not checked: this process.s effective IDs are not its real ones$'
    fi
    # The line names the process that runs the child, which writes it, or
    # whose parent does, having spawned it; without a log it goes to
    # standard error.
    run named-pid "$check" children execve "$harmless" "$bin/static"
    has named-pid.out '^static$'
    lines named-pid.err 1
    p=$(sed -n 's/^==\([0-9]*\)== .*/\1/p' named-pid.err)
    has named-pid.err "^==$p== insremque-check: process $p: $bin/static not checked: statically linked\$"
    run named-spawn "$check" children posix_spawn "$harmless" "$bin/static"
    lines named-spawn.err 1
    p=$(sed -n 's/^==\([0-9]*\)== .*/\1/p' named-spawn.err)
    has named-spawn.err "^==$p== insremque-check: process [0-9]*: $bin/static not checked"
    lacks named-spawn.err "^==$p== insremque-check: process $p:"
    # Through a child of the other class, not checked, the entry goes on
    # to its child of this class, which is checked.
    run through only/bin/insremque-check --keep-going --log through.log children posix_spawn - \
        "$bin/children_other" execve - "$bin/child" queue
    exits 0
    has through.out '^queue: 1 2$'
    has through.log "^$pid"'insremque-check: process [0-9]*: '"$bin"'/children_other not checked: no checked library for '$((96 - bits))'-bit programs$'
    has through.log "$(summary_of 4 0)"
    # Where the other class's library is installed, its children are
    # checked by it, not named, and the entry is theirs too.
    run served both/bin/insremque-check --log served.log children execve "$harmless" "$bin/other"
    exits 0
    has served.out '^other class$'
    lines served.err 0
    lacks served.log 'not checked'
    # A name as it stands, but for its control characters, and cut short
    # where it is long, the reason kept.
    odd=$(printf 'st\natic\033')
    cp "$bin/static" "$bin/$odd"
    long=$bin/$(head -c 250 /dev/zero | tr '\0' l)
    cp "$bin/static" "$long"
    run odd "$check" --log odd.log children execve - "$bin/$odd"
    run long "$check" --log odd.log children execve - "$long"
    has odd.log "^$pid"'insremque-check: process [0-9]*: '"$bin"'/st?atic? not checked: statically linked$'
    has odd.log "^$pid"'insremque-check: process [0-9]*: '"$bin"'/l*\.\.\. not checked: statically linked$'
    lines odd.log 2
fi

if test_case environment; then
    # The child's LD_PRELOAD and the command's variables: left as they are
    # where the entry is first, else the entry put first, before what the
    # program put there, and the variables that the program dropped put
    # back, as the process was started with them.  (Under --keep-going the
    # entry is the counting library's.)
    "$check" --keep-going --log env.log --error-exitcode=3 children env >own.env
    grep -q '^INSREMQUE_CHECK_RUN=' own.env || fail "no INSREMQUE_CHECK_RUN: $(cat own.env)"
    # (Each run's own: the run's count, the log's first process.)
    variables() {
        grep '^INSREMQUE_CHECK_' "$1" | grep -v '^INSREMQUE_CHECK_RUN=' |
            sed 's/^\(INSREMQUE_CHECK_LOG_FD=[0-9]*:[0-9]*:[0-9]*\):[0-9]*$/\1/' | sort
    }
    e=$counting_entry h=$harmless
    # GIVEN|EXPECTED: the LD_PRELOAD that the launcher gives ("-": as it
    # is; "": none), and the one that the child gets.
    while IFS='|' read -r given expected; do
        for way in execve posix_spawn vfork; do
            run "env-$way" "$check" --keep-going --log env.log --error-exitcode=3 \
                children "$way" "$given" "$bin/child" env
            exits 0
            want "$way, [$given]: LD_PRELOAD" "LD_PRELOAD=$expected" \
                "$(sed -n '/^LD_PRELOAD=/p' "env-$way.out")"
            want "$way, [$given]: the command's variables" "$(variables own.env)" \
                "$(variables "env-$way.out")"
            has "env-$way.out" '^INSREMQUE_CHECK_RUN=[0-9]*:[0-9]*:[0-9]*:[0-9]*$'
            lines "env-$way.err" 0
        done
    done <<ROWS
-|$e
$e:$h|$e:$h
:$e|:$e
$h|$e $h
|$e
 : |$e
$h:$e|$e $h:$e
$entry|$e $entry
ROWS
    # An empty environment of the program's own: the variables come back,
    # the run's count with the first process's ID.
    for way in execve execle posix_spawn vfork; do
        run "empty-$way" "$check" --keep-going --log env.log --error-exitcode=3 \
            children "$way" ! "$bin/child" env
        exits 0
        want "$way, an empty environment: LD_PRELOAD" "LD_PRELOAD=$e" \
            "$(sed -n '/^LD_PRELOAD=/p' "empty-$way.out")"
        want "$way, an empty environment: the command's variables" "$(variables own.env)" \
            "$(variables "empty-$way.out")"
    done
    first=$(sed -n 's/^pid: //p' empty-execve.out)
    has empty-execve.out "^INSREMQUE_CHECK_RUN=$first:"
    has empty-execve.out "^INSREMQUE_CHECK_LOG_FD=[0-9]*:[0-9]*:[0-9]*:$first\$"
fi

if test_case errors; then
    # What the exec functions and posix_spawn do with what they cannot run,
    # or run otherwise, is the C library's: the same error, the same shell
    # for a file that the kernel does not take, with the environment left
    # as it is and with it rebuilt.
    printf 'echo fallback\n' >"$bin/plain" && chmod 755 "$bin/plain"
    printf 'echo text\n' >"$bin/text" && chmod 644 "$bin/text"
    mkdir -p "$bin/sub"
    # NAME|FOR A PATH|FOR A NAME THAT PATH FINDS
    # A 32-bit build's /bin/sh, for a file that the kernel does not take,
    # is of the other class: given the entry that the program kept, its
    # loader says that it cannot load it.
    errors_of() {
        if [ $native = yes ]; then cat "$1"; else
            grep -v "^ERROR: ld.so: object '[^']*/\$LIB/libinsremque_checked[a-z_]*\.so' from LD_PRELOAD cannot be preloaded" "$1"
        fi
    }
    # (lib.sh's run sets $name.)
    while IFS='|' read -r row by_path by_name; do
        for way in $ways; do
            program=$by_path
            [ "$(target "$way")" = "$bin/child" ] || program=$by_name
            for given in - "$harmless"; do
                # shellcheck disable=SC2086 # the program's arguments
                run "$row-$way.plain" children "$way" "$given" $program
                plain_rc=$rc
                # shellcheck disable=SC2086
                run "$row-$way" "$check" --log "$row.log" children "$way" "$given" $program
                want "$row, $way, [$given]: the output" "$(cat "$row-$way.plain.out")" \
                    "$(cat "$row-$way.out")"
                want "$row, $way, [$given]: the errors" "$(cat "$row-$way.plain.err")" \
                    "$(errors_of "$row-$way.err")"
                want "$row, $way, [$given]: the status" "$plain_rc" "$rc"
            done
        done
    done <<ROWS
missing|$work/none|nonesuch
not executable|$bin/text|text
a directory|$bin/sub|sub
neither ELF nor #!|$bin/plain|plain
too long an argument|$bin/child @big|child @big
ROWS
    # The plain runs fail as the C library's calls do.
    has "missing-execve.plain.out" '^execve: 2 (next descriptor [0-9]*)$'
    has "not executable-execvp.plain.out" '^execvp: 13 (next descriptor [0-9]*)$'
    has "neither ELF nor #!-execve.plain.out" '^execve: 8 (next descriptor [0-9]*)$'
    has "neither ELF nor #!-execvp.plain.out" '^fallback$'
    has "too long an argument-posix_spawn.plain.out" '^posix_spawn: 7 (next descriptor [0-9]*)$'
    # An LD_PRELOAD of the program's that leaves no room for the entry in
    # the kernel's 128 KiB for one string: the child runs as the program
    # gave it, named.
    long=$harmless$(head -c $((131000 - ${#harmless})) /dev/zero | tr '\0' ' ')
    for way in execve posix_spawn vfork; do
        run "room-$way.plain" children "$way" "$long" "$bin/child" queue
        run "room-$way" "$check" --log room.log children "$way" "$long" "$bin/child" queue
        exits 0
        want "no room, $way: the output" "$(cat "room-$way.plain.out")" "$(cat "room-$way.out")"
        want "no room, $way: the errors" "$(cat "room-$way.plain.err")" "$(cat "room-$way.err")"
    done
    want "the children without room" 3 \
        "$(grep -c "^$pid"'insremque-check: process [0-9]*: '"$bin"'/child not checked: no room for the checked library in its environment$' room.log)"
fi

run_line() { # CHECKED NOT REFUSED: the first process's line for the run
    processes="processes checked"
    [ "$1" != 1 ] || processes="process checked"
    calls="calls refused"
    [ "$3" != 1 ] || calls="call refused"
    echo "^$pid"'insremque-check: run: '"$1 $processes, $2 not checked, $3 $calls\$"
}

if test_case counts; then
    # With --keep-going, the first process's summary ends with the run's:
    # each process counted once, from its load or its fork until it execs
    # (where the program that it runs counts again), and each child named.
    # A run of one process has its own line alone.
    busy=$bin/busy
    cp "$bin/static" "$busy"
    # COUNTS|PROGRAM...
    while IFS='|' read -r counts program; do
        # shellcheck disable=SC2086 # the counts' and the program's words
        run counts "$check" --keep-going --log counts.log $program 3>>"$busy"
        # shellcheck disable=SC2086
        if [ "$counts" = - ]; then
            lacks counts.log 'insremque-check: run:'
        else
            has counts.log "$(run_line $counts)"
        fi
        lines counts.err 0
        rm -f counts.log
    done <<ROWS
-|children execve $harmless $bin/child queue
-|children vfork - /nonexistent
-|children execve $harmless $bin/child plant
2 0 0|children vfork $harmless $bin/child queue
2 0 0|children fork $harmless $bin/child queue
2 0 0|children posix_spawnp $harmless child queue
2 0 0|children posix_spawn - $bin/children execve - /nonexistent
2 0 1|children posix_spawn - $bin/children execve $harmless $bin/child plant
1 1 0|children posix_spawn $harmless $bin/static
1 1 0|children vfork - $bin/children execve $harmless $bin/other
2 0 0|children posix_spawn - $bin/children execve - $busy
2 1 0|children vfork - $bin/children posix_spawn - $bin/children execve - $bin/script
ROWS
    # Threads that spawn at once, every other one a child that cannot be
    # checked: each line whole, each process counted.
    run threads "$check" --keep-going --log threads.log children threads "$harmless" "$bin/child" \
        "$bin/static"
    exits 0
    want "the threads' children" 4 "$(grep -c '^static$' threads.out)"
    want "the threads' named children" 4 \
        "$(grep -c "^$pid"'insremque-check: process [0-9]*: '"$bin"'/static not checked: statically linked$' threads.log)"
    want "the threads' checked children" 4 "$(grep -c "$(summary_of 4 0)" threads.log)"
    has threads.log "$(run_line 5 4 0)"
    lines threads.log 9
    # (The exec of a file open for writing fails, ETXTBSY, after the
    # child was named: the count leaves it out.)
    # shellcheck disable=SC2094 # the file is run, and held open besides
    run busy "$check" children posix_spawn - "$bin/children" execve - "$busy" 3>>"$busy"
    has busy.out '^execve: 26 (next descriptor [0-9]*)$'
    # Unfollowed, a child whose preload was replaced is in no count.
    run counts "$check" --keep-going --trace-children=no --log counts.log \
        children posix_spawn "$harmless" "$bin/child" queue
    lacks counts.log 'insremque-check: run:'
    run counts "$check" --keep-going --trace-children=no --log counts.log \
        children posix_spawn - "$bin/child" queue
    has counts.log "$(run_line 2 0 0)"
fi

if test_case "trace-children=no"; then
    # The child whose preload was replaced runs unchecked, and the one that
    # cannot be checked is not named: the library leaves their environment
    # as it is.
    run no "$check" --trace-children=no --keep-going --log no.log --error-exitcode=1 \
        children posix_spawn - "$bin/children" vfork "$harmless" "$bin/child" plant
    exits 0
    has no.out '^planted$'
    run no-static "$check" --trace-children=no --keep-going --log no.log \
        children posix_spawn "$harmless" "$bin/static"
    exits 0
    has no-static.out '^static$'
    lacks no.log 'insque:'
    lacks no.log ' not checked: '
    lacks no.log "$(summary_of 4 0)"
    if [ $native = yes ]; then
        run no-suite "$check" --trace-children=no --keep-going --log no-suite.log --error-exitcode=1 \
            "$python" "$source/children.py" "$bin" "$harmless" plant
        exits 0
        run plain-planted "$python" "$source/children.py" "$bin" "$harmless" plant
        want "the unfollowed suite's output" "$(cat plain-planted.out)" "$(cat no-suite.out)"
        lacks no-suite.log 'insque:'
        lacks no-suite.log ' not checked: '
        lacks no-suite.log "$(summary_of 4 0)"
    fi
    # A value that the command did not set: a warning, and children are
    # followed.
    LD_PRELOAD=$entry INSREMQUE_CHECK_TRACE_CHILDREN=maybe run maybe "$bin/children" none
    has maybe.err "^$pid"'insremque: INSREMQUE_CHECK_TRACE_CHILDREN=maybe is not yes or no: children are followed$'
fi
if test_case "null argv"; then
    # execvp and execvpe with a null argv, which the kernel takes as an
    # empty one: the child runs, as in the plain run.
    cat >nullargv.c <<'EOF_C'
#define _GNU_SOURCE
#include <unistd.h>
int main(int argc, char **argv) {
    char *env[] = {"A=1", 0};
    if (argc > 2) execvpe(argv[1], 0, env);
    else execvp(argv[1], 0);
    return 9;
}
EOF_C
    # shellcheck disable=SC2086
    "$cc" $cflags -o nullargv nullargv.c 2>build.err || fail "cannot build nullargv: $(cat build.err)"
    for form in p pe; do # (p: execvp, pe: execvpe)
        run "plain-null-$form" ./nullargv true ${form#p}
        plain=$rc
        run "null-$form" "$check" ./nullargv true ${form#p}
        want "the status with a null argv ($form)" "$plain" "$rc"
    done
fi
if test_case "spawn with a directory"; then
    # posix_spawn by a relative path, with file actions that change the
    # directory first: the file run is the one there (dynamic), not the
    # static one of the same name here, and it gets the entry back.
    mkdir -p sub && cp "$bin/children" sub/prog && cp "$bin/static" prog || exit 1
    cat >spawner.c <<'EOF_C'
#define _GNU_SOURCE
#include <spawn.h>
#include <sys/wait.h>
int main(void) {
    posix_spawn_file_actions_t actions;
    char *argv[] = {"./prog", "env", 0}, *envp[] = {"A=1", 0};
    pid_t pid;
    int status = 1;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, "sub");
    if (posix_spawn(&pid, "./prog", &actions, 0, argv, envp) != 0) return 2;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}
EOF_C
    # shellcheck disable=SC2086
    "$cc" $cflags -o spawner spawner.c 2>build.err || fail "cannot build spawner: $(cat build.err)"
    run spawn-dir "$check" ./spawner
    exits 0
    has spawn-dir.out "^LD_PRELOAD=$entry\$"
    lacks spawn-dir.err ' not checked: '
fi
finish "children followed and named"
