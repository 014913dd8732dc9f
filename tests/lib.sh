# SPDX-License-Identifier: MIT
# The shell tests' helpers, defined once: sourced by each test script
# (`. "$tests/lib.sh"`), which then reports with fail and ends with finish.
#   fail MESSAGE...         note a failure and go on; the message begins with
#                           $context, where the script sets one
#   want WHAT EXPECTED ACTUAL  fail unless ACTUAL is EXPECTED
#   run NAME COMMAND...     stdout to NAME.out, stderr to NAME.err, status in
#                           $rc (in a subshell that the command replaces, so
#                           that the shell's note of a death by a signal stays
#                           out of NAME.err)
#   exits STATUS            the last run exited STATUS
#   has FILE PATTERN        FILE has a line matching the grep PATTERN
#   lacks FILE PATTERN      it has none
#   lines FILE N            FILE has exactly N lines
#   $link_insremque         the flags that link the plain library by hand
#   finish [WHAT]           print "ok: WHAT" (the script's name by default)
#                           and exit 0, or exit 1 after any failure
# How a program links the plain library by hand, as its pkg-config file
# says: as needed whatever the caller's flags, since with -flto and
# --as-needed GNU ld would bind the program to the C library's insque.
# shellcheck disable=SC2034 # used by the scripts that source this
link_insremque="-Wl,--push-state,--no-as-needed -linsremque -Wl,--pop-state"
status=0
context=""
fail() {
    echo "FAIL: ${context:+$context: }$*"
    status=1
}
want() { [ "$2" = "$3" ] || fail "$1: expected [$2], found [$3]"; }
run() {
    name=$1
    shift
    (exec "$@") >"$name.out" 2>"$name.err" </dev/null
    rc=$?
}
exits() { [ "$rc" -eq "$1" ] || fail "$name exits $rc, not $1"; }
has() { grep -q -- "$2" "$1" || { fail "$1 lacks [$2]:"; sed 's/^/    /' "$1"; }; }
lacks() { ! grep -q -- "$2" "$1" || { fail "$1 has [$2]:"; sed 's/^/    /' "$1"; }; }
lines() {
    [ "$(wc -l <"$1")" -eq "$2" ] || { fail "$1 has not $2 lines:"; sed 's/^/    /' "$1"; }
}
finish() {
    [ "$status" -eq 0 ] && echo "ok: ${1:-${0##*/}}"
    exit "$status"
}
