#!/bin/sh
# SPDX-License-Identifier: MIT
# check_preload.sh INSREMQUE_CHECK STANDIN WORK_DIR CC CFLAGS
#
# insremque-check on a stand-in for a program that cannot be rebuilt, which
# corrupts its queue with a double insert: unnoticed when run plainly,
# stopped by the preloaded checked library, or reported and skipped with
# --keep-going; reports to a log, with standard error fully buffered and
# from a signal handler; the loader's bindings; and each error of the tool.
set -u
check=$1 standin=$2 work=$3 cc=$4 cflags=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
status=0
fail() { echo "FAIL: $*"; status=1; }
# run NAME COMMAND...: stdout to NAME.out, stderr to NAME.err, status in $rc
run() {
    name=$1; shift
    "$@" >"$name.out" 2>"$name.err"
    rc=$?
}
has() { grep -q -- "$2" "$1" || { fail "$1 lacks [$2]:"; sed 's/^/    /' "$1"; }; }
lacks() { ! grep -q -- "$2" "$1" || { fail "$1 has [$2]:"; sed 's/^/    /' "$1"; }; }

report='^insque: double insert: element 0x[0-9a-f]* already follows predecessor 0x[0-9a-f]*$'

# Plainly, against the plain shared library: the double insert goes unseen
# and the queue is left corrupt (2 follows itself).
LD_DEBUG=bindings LD_DEBUG_OUTPUT=$work/plain-bindings run plain "$standin"
[ $rc -eq 0 ] || fail "the plain run exits $rc"
has plain.out '^after: 1 2 2 2 2 2 2 2 \.\.\.$'
lacks plain.err 'insque'
cat plain-bindings.* >plain.bindings
has plain.bindings "/libinsremque\.so\.1 \[0\]: normal symbol \`insque'"
lacks plain.bindings "libc\.so\.6 \[0\]: normal symbol \`insque'"

# Checked: stopped at the double insert, by the library that the loader
# bound in place of the plain one.
LD_DEBUG=bindings LD_DEBUG_OUTPUT=$work/checked-bindings run checked "$check" "$standin"
[ $rc -eq 134 ] || fail "the checked run exits $rc, not 134 (SIGABRT)"
has checked.out '^built: 1 2 3$'
lacks checked.out '^after'
has checked.err "$report"
has checked.err "^insremque-check: .*standin aborted on a refused call (exit status 134)$"
cat checked-bindings.* >checked.bindings
has checked.bindings "/libinsremque_checked\.so \[0\]: normal symbol \`insque'"
lacks checked.bindings "/libinsremque\.so\.1 \[0\]: normal symbol \`insque'"

# --keep-going: the refused call is skipped, the program finishes with the
# output of a correct program, and the count comes at exit.
run going "$check" --keep-going "$standin"
[ $rc -eq 0 ] || fail "the --keep-going run exits $rc"
printf 'built: 1 2 3\nafter: 1 2 3\nfinished: 1 2\n' >going.expected
cmp -s going.out going.expected || { fail "--keep-going output:"; cat going.out; }
[ "$(head -n 1 plain.out)" = "$(head -n 1 going.out)" ] || fail "the valid output differs"
has going.err "$report"
has going.err '^insremque: refused calls in process [0-9]*: 1$'

# --log: the reports go to the file, appended, and not to standard error.
echo "an earlier line" >checks.log
run logged "$check" --keep-going --log checks.log "$standin"
[ $rc -eq 0 ] || fail "the --log run exits $rc"
has checks.log '^an earlier line$'
has checks.log "$report"
has checks.log '^insremque: refused calls in process [0-9]*: 1$'
lacks logged.err 'insque'

# Standard error fully buffered: the report is written all the same.
run buffered "$check" "$standin" --buffered
[ $rc -eq 134 ] || fail "the buffered run exits $rc"
has buffered.err "$report"

# From a signal handler: reported there, and the program goes on.
run handler "$check" --keep-going "$standin" --signal
[ $rc -eq 0 ] || fail "the signal-handler run exits $rc"
has handler.err "$report"
has handler.out '^finished: 1 2$'

# The tool's own errors: one line each, a distinct status, PROGRAM not run.
run missing "$check" "$work/no-such-program"
[ $rc -eq 127 ] || fail "a missing program gives $rc, not 127"
has missing.err '^insremque-check: .*no-such-program: not found$'
cp "$standin" ./not-executable && chmod a-x ./not-executable
run noexec "$check" ./not-executable
[ $rc -eq 126 ] || fail "a program that is not executable gives $rc, not 126"
has noexec.err '^insremque-check: ./not-executable: not executable$'
echo 'int main(void) { return 0; }' >static.c
# shellcheck disable=SC2086
if "$cc" $cflags -static -o static static.c 2>static-build.err; then
    run static "$check" ./static
    [ $rc -eq 125 ] || fail "a statically linked program gives $rc, not 125"
    has static.err '^insremque-check: ./static is statically linked: preloading cannot reach its own insque and remque$'
else
    fail "cannot link a static program: $(cat static-build.err)"
fi
cp "$standin" ./setuid && chmod u+s ./setuid
run setuid "$check" ./setuid
[ $rc -eq 124 ] || fail "a setuid program gives $rc, not 124"
has setuid.err '^insremque-check: ./setuid is setuid or setgid'
for name in missing noexec static setuid; do
    [ "$(wc -l <"$name.err")" -eq 1 ] || fail "$name: more than one line on standard error"
    [ ! -s "$name.out" ] || fail "$name: the program ran"
done
run version "$check" --version
has version.out '^insremque-check (insremque) [0-9]*\.[0-9]*\.[0-9]*$'
run help "$check" --help
has help.out '^Usage: insremque-check'

[ $status -eq 0 ] && echo "ok: insremque-check stops, reports and passes through as it should"
exit $status
