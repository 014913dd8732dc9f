#!/bin/sh
# SPDX-License-Identifier: MIT
# check_examples.sh SOURCE_DIR WORK_DIR LIBRARY CHECKED TOOL STANDIN CC CFLAGS CXX CXXFLAGS
#
# Every example that the docs show, as a user would take it: each fenced
# block of README.md, CONTRIBUTING.md and docs/*.md, and each EXAMPLES
# section of the man pages.  C blocks compile as C89, C99, C11 and C++ and
# run; C++ blocks compile as C++17 and run; shell blocks must parse, and
# those marked "sh run" run with the build's insremque-check on PATH and a
# stand-in for the program they name.  A block marked "fragment" (a part
# of something larger, or a command for another machine) is only listed,
# apart from that shell check; one marked "package" is built against an
# installed package by check_package.sh.  LIBRARY is the plain library to link, and
# CHECKED the checked archive, for the examples of insremque::checked.
set -u
source=$1 work=$2 library=$3 checked=$4 tool=$5 standin=$6 cc=$7 cflags=$8 cxx=$9 cxxflags=${10}
tests=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
include=$source/include
libdir=$(dirname "$library")

# run_example BINARY: runs it; where it calls the operations, they must bind to
# this library's shared object, not to the C library's same-named ones.
run_example() {
    LD_DEBUG=bindings LD_DEBUG_OUTPUT=$work/$1.bindings "./$1" >"$1.out" 2>&1 ||
        { fail "$1 exits $?"; return; }
    if readelf -W --dyn-syms "$1" | awk '$7 == "UND" && $8 ~ /^(insque|remque)(@|$)/ { f = 1 } END { exit !f }'; then
        cat "$1".bindings.* | grep -q "/libinsremque\.so\.[0-9]* \[0\]: normal symbol \`insque'" ||
            fail "$1 does not call this library's insque"
    fi
    rm -f "$1".bindings.*
}

# Every fenced block as a file NAME.LANG[.fragment|.run]; the info string's
# first word is the language.
n=0
for doc in "$source"/README.md "$source"/CONTRIBUTING.md "$source"/docs/*.md; do
    base=$(basename "$doc" .md)
    awk -v base="$base" '
        !inside && /^ *```[a-z]+/ {
            info = $0; sub(/^ *```/, "", info); split(info, word, " ")
            kind = word[2] == "" ? "" : "." word[2]
            file = sprintf("%s-%02d.%s%s", base, ++count, word[1], kind)
            indent = match($0, /[^ ]/) - 1; inside = 1; next
        }
        inside && /^ *```$/ { inside = 0; close(file); next }
        inside { print substr($0, indent + 1) > file }
    ' "$doc"
done
# The man pages' examples, from groff: \e is a backslash, \- a minus.
# (The typed header's page shows C++.)
for page in "$source"/man/*.3insremque; do
    [ -L "$page" ] && continue
    case $page in *.hpp.*) language=cpp ;; *) language=c ;; esac
    awk '/^\.SH EXAMPLES/ { on = 1; next } /^\.SH/ { on = 0 }
         on && /^\.EX/ { ex = 1; next } on && /^\.EE/ { ex = 0 }
         ex { gsub(/\\e/, "\\"); gsub(/\\-/, "-"); print }' "$page" >"man-$(basename "$page").$language"
done

# The command's page shows a session: a program's source, then the commands
# that build it and run it under insremque-check, with what they print.
# Each "text transcript" block of the docs must be that session.
awk '/^\.SH EXAMPLES/ { on = 1; next } /^\.SH/ { on = 0 }
     on && /^\.EX/ { ex = 1; n++; next } on && /^\.EE/ { ex = 0 }
     ex { gsub(/\\e/, "\\"); gsub(/\\-/, "-"); print > ("session-" n) }' "$source/man/insremque-check.1"

for file in *; do
    case $file in *.log | *.out | *.bin | *.bindings.* | run-* | session-*) continue ;; esac
    n=$((n + 1))
    case $file in
    *.sh | *.sh.fragment | *.sh.run)
        sh -n "$file" 2>"$file.log" || fail "$file does not parse: $(cat "$file.log")"
        ;;
    esac
    case $file in
    *.fragment) echo "fragment: $file" ;;
    *.package) echo "built against the installed package by package.install_and_consume: $file" ;;
    *.c)
        for std in -std=c89 -std=c99 -std=c11 "-x c++ -std=c++98" "-x c++ -std=c++17"; do
            # shellcheck disable=SC2086
            "$cc" $cflags $std -Wall -Wextra -pedantic-errors -Werror -I"$include" -o "$file.bin" \
                "$file" -x none -L"$libdir" -Wl,-rpath,"$libdir" $link_insremque 2>"$file.log" ||
                { fail "$file ($std):"; cat "$file.log"; continue; }
            run_example "$file.bin"
        done
        echo "compiled and ran: $file"
        ;;
    *.cpp)
        with=""
        grep -q 'insremque::checked' "$file" && with=$checked
        # shellcheck disable=SC2086
        if "$cxx" $cxxflags -std=c++17 -Wall -Wextra -Werror -I"$include" -o "$file.bin" "$file" \
            -L"$libdir" -Wl,-rpath,"$libdir" $with $link_insremque 2>"$file.log"; then
            run_example "$file.bin"
            echo "compiled and ran: $file"
        else
            fail "$file:"; cat "$file.log"
        fi
        ;;
    *.sh.run)
        # Each command as a user types it, in a folder with the program it
        # names: it must run (a refusal of the program's calls is fine, and
        # so is the status that --error-exitcode asks for), not fail to
        # start or to parse its options.
        mkdir -p "run-$file/bin" && cp "$standin" "run-$file/legacy-scheduler" &&
            ln -s "$tool" "run-$file/bin/insremque-check"
        grep -v '^ *#' "$file" | grep . | while read -r line; do
            (cd "run-$file" && PATH=$PWD/bin:$PATH sh -c "$line") >"$file.out" 2>&1
            rc=$?
            # (134: an abort; or the status that the line asks for.)
            case $rc in 0 | 134) continue ;; esac
            case $line in *"--error-exitcode=$rc "*) continue ;; esac
            echo "FAIL: [$line] exits $rc:"; cat "$file.out"; exit 1
        done || status=1
        echo "ran: $file"
        ;;
    *.text.transcript)
        cmp -s "$file" session-2 || { fail "$file is not the session of insremque-check(1):"; diff session-2 "$file"; }
        ;;
    *.sh) fail "$file: a shell block that neither runs here nor is marked a fragment" ;;
    *.text) ;;
    *) fail "$file: a block of a language that nothing checks; mark it a fragment" ;;
    esac
done
[ "$n" -gt 0 ] || fail "no examples found in $source"

# The session, run (where this build has the helper that names callers,
# INSREMQUE_TEST_CALLERS=1): each "$ " line as a user types it, in a folder with the
# program's source, cc (this build's compiler, flags and library) and
# insremque-check on PATH; what each prints must be what the page shows,
# but for the addresses, process IDs and directories, which differ.
session=$work/session
if [ "${INSREMQUE_TEST_CALLERS:-0}" != 1 ]; then
    unchecked "the session of insremque-check(1): this build has no insremque-stack (libdw)"
    finish "every example compiles and runs, or is a fragment"
fi
mkdir -p "$session/bin" && ln -s "$tool" "$session/bin/insremque-check"
program_source=$(sed -n 's/^\$ cc .* \([a-z_]*\.c\)\( .*\)\{0,1\}$/\1/p' session-2 | head -n 1)
cp session-1 "$session/${program_source:-program.c}"
# (cc as a user has it: of this build's flags, only its architecture's.)
arch=""
case " $cflags " in *" -m32 "*) arch=-m32 ;; esac
printf '#!/bin/sh\nexec %s %s -I%s -L%s -Wl,-rpath,%s "$@"\n' "$cc" "$arch" "$include" "$libdir" \
    "$libdir" >"$session/bin/cc" && chmod +x "$session/bin/cc"
# (A path that the line had no room for gives up its start, marked "...";
# a build with -ffile-prefix-map names its sources from ".".)
normal() {
    sed -E 's/0x[0-9a-f]+/0x?/g; s/==[0-9]+==/==?==/g; s/process [0-9]+/process ?/g
        s#\.\.\.[^ /]*/#/#g; s#\./#/#g; s#/[^ ():]*/##g; s#\(/#(#g'
}
: >session.expected
: >session.got
while IFS= read -r line; do
    case $line in
    '$ '*)
        echo "$line" >>session.expected
        echo "$line" >>session.got
        (cd "$session" && PATH=$session/bin:$PATH sh -c "${line#\$ }") >>session.got 2>&1
        ;;
    *) echo "$line" >>session.expected ;;
    esac
done <session-2
# The program is this library's user, not the C library's.
readelf -dW "$session/${program_source%.c}" | grep -q 'NEEDED.*\[libinsremque\.so' ||
    fail "the session's program does not link libinsremque.so"
normal <session.expected >session.expected.normal
normal <session.got >session.got.normal
if cmp -s session.expected.normal session.got.normal; then
    echo "ran the session of insremque-check(1)"
else
    fail "the session of insremque-check(1) prints otherwise (<: the page, >: here):"
    diff session.expected.normal session.got.normal
fi
finish "every example compiles and runs, or is a fragment"
