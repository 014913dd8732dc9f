#!/bin/sh
# SPDX-License-Identifier: MIT
# check_suite.sh INSREMQUE_CHECK STANDIN CLOSING_PARENT WORK_DIR BITS
#
# insremque-check over a project's test suite in miniature (suite.py: a
# Python harness whose children have their descriptors above 2 closed, as
# subprocess does by default), with --log and --error-exitcode: the same
# output and status as the plain run, nothing of the command's in the
# programs' output, and a refusal planted in a grandchild reported in the
# log and failing the run.  The same through CLOSING_PARENT, a parent that
# closes every descriptor; the Python rows where python3 is of this
# build's class (BITS), which the command checks with this build's
# library.
set -u
source=$(cd "$(dirname "$0")" && pwd)
check=$1 standin=$2 closing=$3 work=$4 bits=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# shellcheck source=tests/lib.sh
. "$source/../lib.sh"
python=$(command -v python3) || skip "needs python3"
python_bits=$("$python" -c 'import struct; print(struct.calcsize("P") * 8)')
unset INSREMQUE_CHECK_CALLERS INSREMQUE_CHECK_KEEP_GOING INSREMQUE_CHECK_LOG
pid='==[0-9]*== '

# What runs is this library's: the stand-in bound to the checked library
# before anything is called.
LD_BIND_NOW=1 LD_DEBUG=bindings run bindings "$check" "$standin" --no-insert
has bindings.err "binding file $standin \[0\] to .*/libinsremque_checked[a-z_]*\.so \[0\]: normal symbol .insque'"

# A parent that closes every descriptor: the child's output is its own,
# and a refusal in its grandchild fails the run.
run plain-closing "$closing" "$standin" --no-insert
exits 0
for mode in "--keep-going" ""; do
    if test_case "closing${mode:+ $mode}"; then
        # shellcheck disable=SC2086 # the mode is one word or none
        run closing "$check" $mode --log closing.log --error-exitcode=1 "$closing" "$standin" --no-insert
        exits 0
        want "the child's output" "$(cat plain-closing.out)" "$(cat closing.out)"
        want "the child's errors" "" "$(cat closing.err)"
        lacks closing.log "insremque:"
        # shellcheck disable=SC2086
        run closing-planted "$check" $mode --log closing.log --error-exitcode=1 "$closing" sh -c \
            "$standin >/dev/null 2>&1; exit 0"
        exits 1
        has closing.log "^$pid"'insque: double insert: '
        rm -f closing.log
    fi
done

[ "$python_bits" = "$bits" ] || finish "a parent that closes every descriptor (python3 is $python_bits-bit)"
run plain "$python" "$source/suite.py" "$standin"
exits 0
for mode in "--keep-going" ""; do
    if test_case "suite${mode:+ $mode}"; then
        # shellcheck disable=SC2086 # the mode is one word or none
        run checked "$check" $mode --log suite.log --error-exitcode=1 "$python" "$source/suite.py" "$standin"
        exits 0
        want "the suite's output" "$(cat plain.out)" "$(cat checked.out)"
        want "the suite's errors" "$(cat plain.err)" "$(cat checked.err)"
        lacks suite.log "insremque:"
        [ -z "$mode" ] || has suite.log "^$pid"'insremque-check: process [0-9]*: 4 calls checked, 0 refused$'
        rm -f suite.log
    fi
    if test_case "planted${mode:+ $mode}"; then
        # shellcheck disable=SC2086
        run planted "$check" $mode --log planted.log --error-exitcode=1 "$python" "$source/suite.py" \
            "$standin" plant
        exits 1
        has planted.out '^planted$'
        lacks planted.out FAIL
        want "the planted suite's errors" "$(cat plain.err)" "$(cat planted.err)"
        has planted.log "^$pid"'insque: double insert: '
        lacks planted.log "insremque:"
        rm -f planted.log
    fi
done
finish "the suite runs as it does plainly"
