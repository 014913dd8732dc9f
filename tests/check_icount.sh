#!/bin/sh
# check_icount.sh VALGRIND CALLGRIND_ANNOTATE PROBE WORKDIR INSQUE_MAX REMQUE_MAX
#
# Counts, with callgrind, the instructions that one call of insque and of
# remque runs on the common path (both neighbours present), and fails above
# the given floors.  Instruction counts are repeatable on a busy machine,
# unlike times.
set -eu
valgrind=$1 annotate=$2 probe=$3 dir=$4 insque_max=$5 remque_max=$6
calls=1000
rm -rf "$dir" && mkdir -p "$dir"
"$valgrind" --tool=callgrind --callgrind-out-file="$dir/callgrind.out" \
    "$probe" "$calls" >"$dir/valgrind.log" 2>&1 || { cat "$dir/valgrind.log"; exit 1; }
"$annotate" --inclusive=no --threshold=100 "$dir/callgrind.out" >"$dir/annotate.txt"
status=0
for pair in "insque $insque_max" "remque $remque_max"; do
    set -- $pair
    total=$(awk -v fn="$1" '{ for (i = 2; i <= NF; i++) if ($i ~ ("[:]" fn "( |$)") || $i == fn) { gsub(",", "", $1); print $1; exit } }' "$dir/annotate.txt")
    if [ -z "$total" ]; then
        echo "FAIL: callgrind has no count for $1"
        status=1
        continue
    fi
    per_call=$((total / calls))
    if [ $((per_call * calls)) -ne "$total" ] || [ "$per_call" -gt "$2" ]; then
        echo "FAIL: $1 runs $per_call instructions per call ($total in $calls calls), floor $2"
        status=1
    else
        echo "ok: $1 runs $per_call instructions per call (floor $2)"
    fi
done
[ $status -eq 0 ] || cat "$dir/annotate.txt"
exit $status
