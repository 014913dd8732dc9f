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
#   header_version HEADER   the version that insremque.h HEADER defines, as
#                           MAJOR.MINOR.PATCH
#   readme_program README   the C program of README (its first ```c block)
#   plain_gzip FILE         FILE is gzip data whose header holds no file
#                           name and no time (gzip -n), as reproducible
#                           builds write it
#   test_case NAME          the lines that follow, up to the next test_case,
#                           are case NAME: their failures begin with it, and
#                           it returns non-zero, so that the case is passed
#                           over, where INSREMQUE_TEST_CASE names others
#                           (case names, with spaces between)
#   finish [WHAT]           print "ok: WHAT" (the script's name by default)
#                           and exit 0, or exit 1 after any failure
#   skip REASON             the whole test needs what this machine or user
#                           lacks: exit 77, which CTest reports as skipped
#   unchecked WHAT          WHAT cannot be checked here: a note
#   needs TOOL WHAT         TOOL is on PATH; if not, WHAT is left unchecked,
#                           with a note, and it returns non-zero
# With INSREMQUE_TEST_REQUIRE_ALL=1 (scripts/test.sh sets it, on a machine
# that it has set up as root), nothing may be left out: skip, unchecked and
# needs fail.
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
skip() {
    if [ "${INSREMQUE_TEST_REQUIRE_ALL:-}" = 1 ]; then
        echo "FAIL: cannot skip here (INSREMQUE_TEST_REQUIRE_ALL=1): $*"
        exit 1
    fi
    echo "skipped: $*"
    exit 77
}
unchecked() {
    if [ "${INSREMQUE_TEST_REQUIRE_ALL:-}" = 1 ]; then
        fail "cannot leave this unchecked (INSREMQUE_TEST_REQUIRE_ALL=1): $*"
    else
        echo "not checked: $*"
    fi
}
needs() {
    command -v "$1" >/dev/null && return 0
    unchecked "$2 ($1 is not installed)"
    return 1
}
header_version() {
    for part in MAJOR MINOR PATCH; do
        sed -n "s/^#define INSREMQUE_VERSION_$part \([0-9]*\)$/\1/p" "$1"
    done | paste -sd.
}
readme_program() {
    awk '/^```c$/ { on = 1; next } /^```$/ { if (on) exit } on' "$1"
}
plain_gzip() {
    # shellcheck disable=SC2046 # the header's bytes, one word each
    set -- $(od -An -tu1 -N8 "$1")
    [ $# -eq 8 ] && [ "$1 $2" = "31 139" ] && [ $(($4 & 8)) -eq 0 ] && [ "$5$6$7$8" = 0000 ]
}
test_case() {
    context=$1
    [ -z "${INSREMQUE_TEST_CASE:-}" ] && return 0
    case " $INSREMQUE_TEST_CASE " in *" $1 "*) return 0 ;; esac
    return 1
}
finish() {
    [ "$status" -eq 0 ] && echo "ok: ${1:-${0##*/}}"
    exit "$status"
}
