#!/bin/sh
# SPDX-License-Identifier: MIT
# run_demo.sh PROGRAM WORKDIR STANDIN INSREMQUE_CHECK: run the profiled demo,
# then show what the profiler counted for insque and remque; then run the
# stand-in for an old program, which corrupts its queue, plainly and under
# insremque-check.
set -eu
program=$1 dir=$2 standin=$3 check=$4
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir"
"$program"
gprof=$(command -v gprof || true)
if [ -z "$gprof" ]; then
    echo "gprof not found: no call counts"
else
    echo
    echo "profiler call counts (gprof):"
    "$gprof" -b -p -z "$program" gmon.out |
        awk '$NF == "insque" || $NF == "remque" { printf "  %-7s %s calls\n", $NF, $4 }'
fi

echo
echo "a program that inserts an element twice, linked against the plain library:"
"$standin" | sed 's/^/  /'
echo
echo "the same program under insremque-check (it aborts at the double insert):"
"$check" "$standin" 2>&1 | sed 's/^/  /' || true
echo
echo "and with --keep-going (the refused call is skipped):"
"$check" --keep-going "$standin" 2>&1 | sed 's/^/  /'
