# SPDX-License-Identifier: MIT
# The shell tests' helpers, defined once: sourced by each test script
# (`. "$tests/lib.sh"`), which then reports with fail and ends with finish.
#   fail MESSAGE...         note a failure and go on
#   run NAME COMMAND...     stdout to NAME.out, stderr to NAME.err, status in
#                           $rc (in a subshell that the command replaces, so
#                           that the shell's note of a death by a signal stays
#                           out of NAME.err)
#   exits STATUS            the last run exited STATUS
#   has FILE PATTERN        FILE has a line matching the grep PATTERN
#   lacks FILE PATTERN      it has none
#   lines FILE N            FILE has exactly N lines
#   finish                  exit 0, or 1 after any failure
status=0
fail() { echo "FAIL: $*"; status=1; }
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
    [ "$status" -eq 0 ] && echo "ok: ${0##*/}"
    exit "$status"
}
