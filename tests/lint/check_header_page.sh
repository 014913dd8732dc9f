#!/bin/sh
# SPDX-License-Identifier: MIT
# check_header_page.sh MANDOC HEADER PAGE
#
# The reference page of the typed header states each contract as the
# header does: every run of // comment lines in HEADER that holds a
# "Requires:" line (a declaration's contract) stands in PAGE's rendered
# text, word for word (the backticks that mark names in the header set
# aside), and the page has no contract that the header lacks.
set -u
mandoc=$1 header=$2 page=$3
tests=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
# The header's contracts, one a line: "NAME(ARGS) TEXT".
contracts=$(awk '
    /^\/\// { line = $0; sub(/^\/\/ ?/, "", line); block = block " " line; if (line ~ /^Requires:/) has = 1; next }
    { if (has) print block; block = ""; has = 0 }
' "$header" | sed 's/`//g; s/): /) /; s/^ *//; s/  */ /g')
rendered=$("$mandoc" -Tascii -O width=1000 "$page" | sed 's/.\x08//g' | tr -s ' \n' '  ')
n=0
while IFS= read -r contract; do
    [ -n "$contract" ] || continue
    n=$((n + 1))
    case $rendered in
    *"$contract"*) ;;
    *) fail "$page lacks the header's contract: $contract" ;;
    esac
done <<EOF_CONTRACTS
$contracts
EOF_CONTRACTS
[ "$n" -gt 0 ] || fail "no contracts found in $header"
stated=$(grep -c '^\.TP$' "$page")
[ "$stated" -eq "$n" ] || fail "$page states $stated contracts, the header $n"
finish "$page states the header's $n contracts"
