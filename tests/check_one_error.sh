#!/bin/sh
# SPDX-License-Identifier: MIT
# check_one_error.sh EXPECTED COMPILER ARGS...
#
# Compiles with COMPILER ARGS.  With EXPECTED empty, the compilation
# succeeds with no error; otherwise it fails with exactly one error, whose
# text matches the grep pattern EXPECTED.
set -u
tests=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
expected=$1
shift
out=$("$@" 2>&1)
rc=$?
errors=$(echo "$out" | grep -c 'error:')
if [ -z "$expected" ]; then
    if [ "$rc" -ne 0 ] || [ "$errors" -ne 0 ]; then fail "does not compile:"; fi
elif [ "$rc" -eq 0 ]; then
    fail "compiles, though it must fail with [$expected]"
elif [ "$errors" -ne 1 ]; then
    fail "$errors errors, not one:"
elif ! echo "$out" | grep 'error:' | grep -q -- "$expected"; then
    fail "its error is not [$expected]:"
fi
[ "$status" -eq 0 ] || echo "$out" | sed 's/^/    /'
finish "${expected:-compiles}"
