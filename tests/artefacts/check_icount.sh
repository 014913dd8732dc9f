#!/bin/sh
# SPDX-License-Identifier: MIT
# check_icount.sh VALGRIND CALLGRIND_ANNOTATE OBJDUMP OBJCOPY PROBE LIBRARY WORKDIR
#                 config=CONFIG PATH:INSQUE_FLOOR:REMQUE_FLOOR:INSQUE_TAKEN:REMQUE_TAKEN...
#
# Counts, with callgrind, the instructions that one call of insque and of
# remque runs on each common PATH of the probe (ring: both neighbours
# present; fifo: the head taken out, put back at the tail), inclusive of
# whatever they call (32-bit x86's PC thunks, say), and fails above the
# given floors.  Instruction counts are repeatable on a busy machine,
# unlike times.  It counts besides the jumps that each call takes in the
# function itself (conditional and not; calls and returns aside), which
# the instruction count cannot see: a layout whose common path falls
# through runs as many instructions as one that jumps over a block, yet
# costs the front end less.  The taken jumps must be exactly the given
# ones.
#
# A build with indirect-branch tracking (-fcf-protection) starts every
# function with an endbr marker, which raises each floor by one; whether it
# is there is read from LIBRARY's own code.  A Debug build is not held to
# the floor: the test exits 77, which CTest reports as skipped.
#
# LIBRARY given as preload=FILE is the checked library to preload: the
# probe runs with it in LD_PRELOAD, and what is counted is its exported
# pair, which count no calls.  Given as counting=FILE, the library that
# counts them (as under --keep-going): its exported pair, inclusive of the
# entries that they go on to on i386; their first call takes the thread's
# slot, a cost once per run, which the counts per call leave out.
set -eu
valgrind=$1 annotate=$2 objdump=$3 objcopy=$4 probe=$5 library=$6 dir=$7 config=${8#config=}
shift 8
if [ "$config" = Debug ]; then
    echo "skipped: a Debug build is unoptimised; the floor holds from -O1 up"
    exit 77
fi
calls=1000
tests=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
rm -rf "$dir" && mkdir -p "$dir"

# The first instruction of FUNCTION in LIBRARY.
first_instruction() {
    "$objdump" -d --no-show-raw-insn --disassemble="$1" "$library" |
        awk -F'\t' '/^ *[0-9a-f]+:\t/ { split($2, w, " "); print w[1]; exit }'
}

# valgrind reads the debugging information of what it runs, and not every
# format that compilers write (clang's DWARF 5, say).  Symbols are enough
# here, so it runs copies without it; a shared library is found beside the
# probe's copy under its SONAME.
"$objcopy" --strip-debug "$probe" "$dir/probe"
insque=insque remque=remque
counting=0
# The object whose functions are counted, where the program holds others
# of the same name (the plain shared library's): none for an archive.
object=""
case $library in
preload=* | counting=*)
    how=${library%%=*} library=${library#*=}
    object=${library##*/}
    "$objcopy" --strip-debug "$library" "$dir/$object"
    export LD_PRELOAD="$dir/$object"
    if [ "$how" = counting ]; then
        export INSREMQUE_CHECK_KEEP_GOING=1
        counting=1
    fi
    ;;
*.so*)
    soname=$("$objdump" -p "$library" | awk '$1 == "SONAME" { print $2 }')
    "$objcopy" --strip-debug "$library" "$dir/$soname"
    export LD_LIBRARY_PATH="$dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    ;;
esac

# One line per function and path; the result is kept for the run summary.
for floors in "$@"; do
    path=${floors%%:*} floors=${floors#*:}
    "$valgrind" --tool=callgrind --collect-jumps=yes --dump-instr=yes \
        --callgrind-out-file="$dir/callgrind.$path" \
        "$dir/probe" "$calls" "$path" >"$dir/valgrind.$path.log" 2>&1 ||
        { cat "$dir/valgrind.$path.log"; exit 1; }
    "$annotate" --inclusive=yes --threshold=100 "$dir/callgrind.$path" >"$dir/annotate.$path.txt"
    # The taken jumps of each function: "jcnd=TAKEN/EXECUTED" and
    # "jump=COUNT" lines under its "fn=" (names are given once, by "fn=" or
    # "cfn=", then referred to by number).
    awk '/^c?fn=/ {
            s = $0; sub(/^c?fn=/, "", s)
            if (match(s, /^\([0-9]+\)/)) {
                id = substr(s, 1, RLENGTH); rest = substr(s, RLENGTH + 2)
                if (rest != "") name[id] = rest
                s = name[id]
            }
            if ($0 ~ /^fn=/) current = s
            next
        }
        /^jcnd=/ { split(substr($1, 6), n, "/"); taken[current] += n[1]; next }
        /^jump=/ { taken[current] += substr($1, 6); next }
        END { for (f in taken) print f "\t" taken[f] }' "$dir/callgrind.$path" >"$dir/taken.$path.txt"
    insque_floor=${floors%%:*} floors=${floors#*:}
    remque_floor=${floors%%:*} floors=${floors#*:}
    for pair in "$insque $insque_floor ${floors%%:*}" "$remque $remque_floor ${floors#*:}"; do
        # shellcheck disable=SC2086 # three words: the name, the count, the jumps
        set -- $pair
        floor=$2
        first=$(first_instruction "$1")
        case $first in
        endbr32 | endbr64)
            floor=$((floor + 1)) marker=" with $first"
            # (And the marker of the entry that a counting entry goes on to.)
            if [ "$counting" = 1 ] && "$objdump" -d --no-show-raw-insn --disassemble="$1" "$library" |
                grep -q "jmp .*<${1}_uncounted>"; then
                floor=$((floor + 1))
            fi
            ;;
        "") fail "$1 not found in $library"; continue ;;
        *) marker="" ;;
        esac
        total=$(awk -v fn="$1" -v object="$object" 'object == "" || index($0, "/" object "]") {
                for (i = 2; i <= NF; i++) if ($i ~ ("[:]" fn "( |$)") || $i == fn) { gsub(",", "", $1); print $1; exit } }' "$dir/annotate.$path.txt")
        if [ -z "$total" ]; then
            fail "callgrind has no count for $1${object:+ of $object} on the $path path"
            continue
        fi
        per_call=$((total / calls))
        if { [ "$counting" = 0 ] && [ $((per_call * calls)) -ne "$total" ]; } || [ "$per_call" -gt "$floor" ]; then
            fail "$1 runs $per_call instructions per call on the $path path ($total in $calls calls), floor $floor$marker"
        else
            echo "ok: $1 runs $per_call instructions per call on the $path path (floor $floor$marker)"
        fi
        jumps=$(awk -F'\t' -v fn="$1" '$1 == fn { print $2 }' "$dir/taken.$path.txt")
        jumps=$(( ${jumps:-0} / calls ))
        if [ "$jumps" -ne "$3" ]; then
            fail "$1 takes $jumps jumps per call on the $path path, not $3"
        else
            echo "ok: $1 takes $jumps jumps per call on the $path path"
        fi
    done
done | tee "$dir/result.txt"
[ "$(grep -c '^ok:' "$dir/result.txt")" -eq $((4 * $#)) ] || { cat "$dir"/annotate.*.txt; exit 1; }
