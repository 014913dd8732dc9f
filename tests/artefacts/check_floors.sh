#!/bin/sh
# SPDX-License-Identifier: MIT
# check_floors.sh PERFORMANCE_MD ROW...
#
# The instruction floors and the jumps that docs/performance.md's tables
# state are the gate's: each ROW is "BITS ARCHIVE PATH INSQUE REMQUE
# INSQUE_JUMPS REMQUE_JUMPS", as tests/artefacts/CMakeLists.txt holds them,
# and each table (under "## Instructions per call" and "## Jumps per
# call") has one line per archive and path, with a column pair per
# architecture.
set -u
doc=$1
shift
tests=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
# stated SECTION LABEL COLUMN: the two cells from COLUMN on, in the line
# LABEL of the table under "## SECTION"
stated() {
    awk -F' *\\| *' -v section="## $1" -v label="$2" -v c="$3" '
        /^## / { here = $0 == section; next }
        here && $2 == label { print $c " " $(c + 1) }' "$doc"
}
rows=0
for row in "$@"; do
    # shellcheck disable=SC2086 # seven words
    set -- $row
    case $2 in insremque) archive=plain ;; *) archive=checked ;; esac
    label="$archive, $3"
    # The columns: | label | x86_64 insque | x86_64 remque | i386 insque | i386 remque |
    if [ "$1" = 64 ]; then first=3; else first=5; fi
    want "$doc, $1-bit $label, instructions" "$4 $5" "$(stated "Instructions per call" "$label" $first)"
    want "$doc, $1-bit $label, jumps" "$6 $7" "$(stated "Jumps per call" "$label" $first)"
    rows=$((rows + 1))
done
[ "$rows" -gt 0 ] || fail "no floors given"
# And no line in either table that the gate does not hold.
for section in "Instructions per call" "Jumps per call"; do
    table=$(awk -v section="## $section" '/^## / { here = $0 == section; next }
        here && /^\| (plain|checked), (ring|fifo)/ { n++ } END { print n + 0 }' "$doc")
    [ "$table" -eq $((rows / 2)) ] || fail "$doc's table of $section has $table lines, the gate $((rows / 2))"
done
finish "docs/performance.md states the gate's $rows floors"
