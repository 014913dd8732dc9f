#!/bin/sh
# SPDX-License-Identifier: MIT
# check_floors.sh PERFORMANCE_MD ROW...
#
# The instruction floors that docs/performance.md's table states are the
# gate's: each ROW is "BITS COMPILER ARCHIVE PATH INSQUE REMQUE", as
# tests/artefacts/CMakeLists.txt holds them, and the table has one line
# per archive, path and compiler, with a column pair per architecture.
set -u
doc=$1
shift
tests=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
rows=0
for row in "$@"; do
    # shellcheck disable=SC2086 # six words
    set -- $row
    case $3 in insremque) archive=plain ;; *) archive=checked ;; esac
    label="$archive, $4"
    [ "$2" = clang ] && label="$label, clang 14"
    # The columns: | label | x86_64 insque | x86_64 remque | i386 insque | i386 remque |
    if [ "$1" = 64 ]; then first=3; else first=5; fi
    stated=$(awk -F' *\\| *' -v label="$label" -v c="$first" '$2 == label { print $c " " $(c + 1) }' "$doc")
    want "$doc, $1-bit $label" "$5 $6" "$stated"
    rows=$((rows + 1))
done
[ "$rows" -gt 0 ] || fail "no floors given"
# And no line in the table that the gate does not hold.
table=$(grep -cE '^\| (plain|checked), (ring|fifo)' "$doc")
[ "$table" -eq $((rows / 2)) ] || fail "$doc's table has $table lines, the gate $((rows / 2))"
finish "docs/performance.md states the gate's $rows floors"
