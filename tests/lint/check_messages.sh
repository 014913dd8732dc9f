#!/bin/sh
# SPDX-License-Identifier: MIT
# check_messages.sh SOURCE_DIR
#
# Every message that the library and the command can print is listed in
# their manual pages, word for word: each string literal of prose (two
# words or more) in the sources that write messages (src/checked/, tools/;
# not the help, which the OPTIONS describe) must appear in the text of
# insque(3insremque) or insremque-check(1), where the placeholders of the
# report's table (%e, %p, %n, %l) are the page's e, p, n and l.  A message
# changed on one side only fails here.  And the EXIT STATUS of
# insremque-check(1) lists exactly the statuses that the command defines.
set -u
source=$1
tests=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# The pages as text: fonts dropped, \- a minus, \e a backslash.
for page in "$source"/man/insque.3insremque "$source"/man/insremque-check.1; do
    sed 's/\\f[IBRP]//g; s/\\-/-/g; s/\\e/\\/g; s/\\(lq/"/g; s/\\(rq/"/g' "$page"
done >"$work/pages"

# The literals, one a line, from outside comments, #include lines, the
# usage functions and assembly (top-level __asm__ statements).
for file in "$source"/src/checked/*.cpp "$source"/src/checked/*.hpp "$source"/tools/*.cpp; do
    awk '/^[ \t]*\/\// { next }
         /^[a-z].* usage\(/ { skip = 1 }
         skip && /^}/ { skip = 0; next }
         /^__asm__\(/ { in_asm = 1 }
         in_asm { if (/\);$/) in_asm = 0; next }
         skip || /#include/ { next }
         { line = $0; sub(/ \/\/ .*$/, "", line)
           while (match(line, /"([^"\\]|\\.)*"/)) {
               lit = substr(line, RSTART + 1, RLENGTH - 2); line = substr(line, RSTART + RLENGTH)
               if (lit ~ /[a-z][a-z]+ [a-z(]/) print lit
           } }' "$file"
done | sed 's/%\([epnl]\)/\1/g; s/%s.*//; s/\\n.*//' | sort -u >"$work/literals"
[ -s "$work/literals" ] || fail "no messages found in the sources"
while IFS= read -r literal; do
    grep -qF -- "$literal" "$work/pages" ||
        fail "a message that no manual page lists: [$literal]"
done <"$work/literals"
echo "checked $(wc -l <"$work/literals") pieces of messages against the pages"

# EXIT STATUS: the numbers after .TP, against the command's enum.
defined=$(sed -n 's/^ *[a-z_]* = \([0-9]*\),.*/\1/p' "$source/tools/decisions.hpp" | grep -vx 0 | sort -n | tr '\n' ' ')
listed=$(awk '/^\.SH EXIT STATUS/ { on = 1; next } /^\.SH/ { on = 0 }
              on && prev == ".TP" && /^\.B [0-9]+$/ { print $2 } { prev = $0 }' \
    "$source/man/insremque-check.1" | sort -n | tr '\n' ' ')
want "the statuses that EXIT STATUS lists" "$defined" "$listed"
finish "every message and status is in the manual"
