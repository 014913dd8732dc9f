#!/bin/sh
# SPDX-License-Identifier: MIT
# check_refusal.sh INSREMQUE_CHECK PROBE ARCHIVED_PROBE STACK_HELPER WORK_DIR
#
# A refused call's report, callers included, in the conditions that a
# program may make for it (see refusal_probe.c): it always ends, tells the
# truth, and leaves nothing behind.  PROBE runs under insremque-check,
# ARCHIVED_PROBE (linked with the checked archive, bound lazily) runs the
# helper that INSREMQUE_CHECK_STACK_HELPER names.  Each case has a name
# (INSREMQUE_TEST_CASE runs the ones it names); the cases that need root
# (chroot, namespaces, another user) say so where they cannot run.
set -u
source=$(cd "$(dirname "$0")" && pwd)
check=$1 probe=$2 archived=$3 helper=$4 work=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# shellcheck source=tests/lib.sh
. "$source/../lib.sh"
unset INSREMQUE_CHECK_CALLERS INSREMQUE_CHECK_KEEP_GOING INSREMQUE_CHECK_LOG \
    INSREMQUE_CHECK_STACK_HELPER
pid='==[0-9]*== '
report="^$pid"'remque: corrupted queue: successor 0x[0-9a-f]* of element 0x[0-9a-f]* links back to 0x[0-9a-f]*, not to the element'
# The chain's first line: the call site, with its file and line.
site="^$pid   at 0x[0-9a-f]*: refuse_here (.*/refusal_probe\\.c:$(grep -n 'call: refuse_here' "$source/refusal_probe.c" | cut -d: -f1))\$"
# no_callers REASON: the line that says why there are none (a pattern)
no_callers() { echo "^$pid   (no callers: $1)\$"; }
summary() { echo "^$pid"'insremque-check: process [0-9]*: [0-9]* calls checked, '"$1 refused\$"; }
verdict="^$pid"'insremque-check: process [0-9]* (.*) aborted on a refused call$'
# running PID: the process is there, and not a zombie that no one reaped
running() { [ -r "/proc/$1/stat" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat")" != Z ]; }
as_root() { [ "$(id -u)" -eq 0 ] || { unchecked "$context: needs root"; return 1; }; }

# What runs is this library's: bound before anything is called, in both.
LD_BIND_NOW=1 LD_DEBUG=bindings run bindings "$check" "$probe"
has bindings.err "binding file $probe \[0\] to .*/libinsremque_checked\.so \[0\]: normal symbol .remque'"
LD_BIND_NOW=1 LD_DEBUG=bindings run bindings-archived "$archived"
lacks bindings-archived.err "to .*libc\.so.*: normal symbol .remque'"
nm "$archived" | grep -q ' T remque$' || fail "$archived does not define its own remque"

if test_case threads; then
    # 2 and 8 threads at once, going on and aborting: each report ends,
    # with its chain, and its lines together.
    for n in 2 8; do
        run threads-$n timeout 60 "$check" --keep-going "$probe" threads $n
        exits 0
        has threads-$n.out "^threads: $n\$"
        want "threads-$n: reports" $n "$(grep -c "$report" threads-$n.err)"
        want "threads-$n: call sites" $n "$(grep -c "$site" threads-$n.err)"
        has threads-$n.err "$(summary $n)"
        # A report's lines in one piece: each report followed by its call
        # site, and its chain by nothing of another report's.
        awk '/remque: corrupted/ { if (open) bad = 1; open = 1; next }
             open && / at 0x/ { open = 0 } END { exit bad || open }' threads-$n.err ||
            fail "threads-$n: the reports' lines are mixed: $(cat threads-$n.err)"
        run threads-abort-$n timeout 60 "$check" "$probe" threads $n
        exits 134
        has threads-abort-$n.err "$verdict"
    done
fi

if test_case forking; then
    # Another thread forks children that do not exec, all through the
    # refusal: they hold copies of whatever the report had open then.
    run forking timeout 60 "$check" --keep-going "$probe" forking
    exits 0
    has forking.out '^the refusal took less than 3 s$'
    has forking.err "$site"
fi

if test_case cancel; then
    # A cancellation pending: the report is written whole, the refusal
    # counted, and the cancellation acts at the program's next point.
    run cancel timeout 60 "$check" --keep-going "$probe" cancel
    exits 0
    has cancel.out '^refused with a cancellation pending$'
    has cancel.out '^cancelled: yes$'
    has cancel.err "$report"
    has cancel.err "$site"
    has cancel.err "$(summary 1)"
fi

if test_case seccomp; then
    # A filter that kills the process for a new process: no helper, and
    # the verdict in either mode.
    run seccomp timeout 60 "$check" --keep-going "$probe" seccomp
    exits 0
    has seccomp.out '^refused under seccomp$'
    has seccomp.err "$(no_callers 'the process runs under a seccomp filter, which may forbid the helper')"
    has seccomp.err "$(summary 1)"
    run seccomp-abort timeout 60 "$check" "$probe" seccomp
    exits 134
    has seccomp-abort.err "$verdict"
fi

if test_case altstack; then
    # In a signal handler on an alternate stack of SIGSTKSZ, bound lazily.
    run altstack timeout 60 "$check" --keep-going "$probe" altstack 8192
    exits 0
    has altstack.out '^refused on a stack of 8192 bytes$'
    has altstack.err "$site"
    INSREMQUE_CHECK_STACK_HELPER=$helper INSREMQUE_CHECK_KEEP_GOING=1 \
        run altstack-archived timeout 60 "$archived" altstack 8192
    exits 0
    has altstack-archived.out '^refused on a stack of 8192 bytes$'
    has altstack-archived.err "$site"
fi

if test_case sigpipe; then
    # Standard error a pipe that no one reads: the program lives.
    run sigpipe timeout 60 "$check" --keep-going "$probe" sigpipe
    exits 0
    has sigpipe.out '^survived a closed standard error$'
fi

if test_case sigabrt; then
    # Aborting is abort(3)'s: the program's handler runs, then SIGABRT.
    run sigabrt timeout 60 "$check" "$probe" sigabrt
    exits 134
    has sigabrt.out '^handled SIGABRT$'
    lacks sigabrt.out '^returned$'
    # SIGABRT blocked by the program: abort unblocks it, as abort(3) does.
    run sigabrt-blocked timeout 60 "$check" "$probe" sigabrt-blocked
    exits 134
    lacks sigabrt-blocked.out '^returned$'
fi

if test_case vfork; then
    # A vfork child's refusal is the child's: its report, and not the
    # parent's count.
    run vfork timeout 60 "$check" --keep-going "$probe" vfork
    exits 0
    has vfork.out '^child exited$'
    has vfork.err "$report"
    has vfork.err "$(summary 0)"
    lacks vfork.err "$(summary 1)"
    # One that exits by exit(3), which runs its parent's exit handlers in
    # their memory: the child writes no summary of its own.
    run vfork-exit timeout 60 "$check" --keep-going "$probe" vfork exit
    exits 0
    has vfork-exit.out '^child exited$'
    child=$(sed -n 's/^==\([0-9]*\)== remque: corrupted .*/\1/p' vfork-exit.err)
    [ -n "$child" ] || fail "vfork-exit: no report of the child's"
    lacks vfork-exit.err "insremque-check: process $child: "
fi

if test_case slow-helper; then
    # A helper that never ends, with what it started: killed at the time
    # limit, with all of it, and the report says so.
    cat >slow <<EOF
#!/bin/sh
echo \$\$ >$work/slow.pid
sleep 100 &
echo \$! >$work/slow-child.pid
trap '' ALRM TERM
wait
EOF
    chmod +x slow
    INSREMQUE_CHECK_STACK_HELPER=$work/slow INSREMQUE_CHECK_KEEP_GOING=1 \
        run slow timeout 60 "$archived" slow
    exits 0
    has slow.out '^the refusal took 3 s or more$'
    # (Killed, and reaped: no zombie is left to the program.)
    has slow.out '^a child to reap: no$'
    has slow.err "$(no_callers 'insremque-stack did not finish within 6 s')"
    for left in slow.pid slow-child.pid; do
        [ -s "$left" ] || { fail "the slow helper did not start"; continue; }
        ! running "$(cat "$left")" || fail "the slow helper's $left is still running"
    done
fi

if test_case killed; then
    # The program killed while its helper runs: the helper dies with it.
    cat >stuck <<EOF
#!/bin/sh
echo \$\$ >$work/stuck.pid
exec sleep 100
EOF
    chmod +x stuck
    rm -f stuck.pid
    INSREMQUE_CHECK_STACK_HELPER=$work/stuck INSREMQUE_CHECK_KEEP_GOING=1 "$archived" slow \
        >killed.out 2>killed.err &
    program=$!
    tries=0
    while [ ! -s stuck.pid ] && [ $tries -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
    kill -9 $program
    wait $program 2>/dev/null
    sleep 0.2
    if [ -s stuck.pid ]; then
        ! running "$(cat stuck.pid)" || fail "the helper outlived the program"
    else
        fail "the stuck helper did not start"
    fi
fi

if test_case helper-state; then
    # Whatever the program holds open or ignores, and the report blocks,
    # the helper starts with its three descriptors alone (standard error
    # /dev/null), no signal blocked and none ignored.
    # (awk, which leaves its signal mask as it found it, as sh does not.)
    cat >state <<'EOF'
#!/usr/bin/awk -f
BEGIN {
    while ((getline l < "/proc/self/status") > 0) if (l ~ /^Sig[BI]/) print l
    close("/proc/self/status")
    fflush()
    system("echo descriptors $(ls /proc/self/fd); echo stderr $(readlink /proc/self/fd/2)")
    exit
}
EOF
    chmod +x state
    INSREMQUE_CHECK_STACK_HELPER=$work/state INSREMQUE_CHECK_KEEP_GOING=1 \
        run state sh -c "trap '' HUP 64 && exec \"\$0\" threads 1" "$archived" 7>/dev/null
    exits 0
    has state.err '^==[0-9]*==descriptors 0 1 2 3$'
    has state.err '^==[0-9]*==stderr /dev/null$'
    has state.err '^==[0-9]*==SigBlk:?0*$'
    has state.err '^==[0-9]*==SigIgn:?0*$'
fi

if test_case log-full; then
    # A log that cannot be written: the report and its callers go to
    # standard error alike.
    run log-full timeout 60 "$check" --keep-going --log /dev/full "$probe" threads 1
    exits 0
    has log-full.err "$report"
    has log-full.err "$site"
fi

if test_case nproc && as_root; then
    # No process left to start (as another user: root's is not limited).
    mkdir -m 755 nproc && cp "$archived" "$helper" nproc/ && chmod 755 nproc/*
    INSREMQUE_CHECK_STACK_HELPER=$work/nproc/${helper##*/} INSREMQUE_CHECK_KEEP_GOING=1 \
        run nproc timeout 60 setpriv --reuid=65534 --regid=65534 --clear-groups \
        "$work/nproc/${archived##*/}" nproc
    exits 0
    has nproc.out '^refused with no process left$'
    has nproc.err "$(no_callers 'cannot start insremque-stack: EAGAIN')"
fi

if test_case unreadable-helper && as_root; then
    # A helper that may be run but not read (mode 711), by another user:
    # it runs.
    mkdir -m 755 unreadable && cp "$archived" unreadable/ && chmod 755 unreadable/*
    cp /bin/echo unreadable/helper && chmod 711 unreadable/helper
    INSREMQUE_CHECK_STACK_HELPER=$work/unreadable/helper INSREMQUE_CHECK_KEEP_GOING=1 \
        run unreadable timeout 60 setpriv --reuid=65534 --regid=65534 --clear-groups \
        "$work/unreadable/${archived##*/}" threads 1
    exits 0
    has unreadable.err '^==[0-9]*==[0-9]* [0-9]* 0x[0-9a-f]* 8$'
fi

if test_case chroot && as_root; then
    mkdir -p empty
    run chroot timeout 60 "$check" --keep-going "$probe" chroot "$work/empty"
    exits 0
    has chroot.out '^refused in a chroot$'
    has chroot.err "$(no_callers '/proc is not mounted')"
fi

if test_case setuid && as_root; then
    run setuid timeout 60 "$check" --keep-going "$probe" setuid 65534
    exits 0
    has setuid.out '^refused as another user$'
    has setuid.err "$(no_callers 'the process is not dumpable (it changed its user or group)')"
fi

if test_case pid-namespace && as_root; then
    # Process 1 of a PID namespace that sees the host's /proc.
    run pid-namespace timeout 60 unshare --pid --fork "$check" --keep-going "$probe" threads 1
    exits 0
    has pid-namespace.err "$(no_callers '/proc belongs to another PID namespace')"
    # And with a /proc of its own: the chain.
    run own-proc timeout 60 unshare --pid --fork --mount-proc "$check" --keep-going "$probe" threads 1
    exits 0
    has own-proc.err "$site"
fi

finish "every report ends and tells why"
