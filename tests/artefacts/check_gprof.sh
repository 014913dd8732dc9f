#!/bin/sh
# SPDX-License-Identifier: MIT
# check_gprof.sh GPROF PROGRAM WORKDIR INSERTS REMOVES
#
# Runs PROGRAM (built with -pg and the profiled archive) in WORKDIR so that
# it writes gmon.out there, then checks that gprof's flat profile gives
# exactly INSERTS calls of insque and REMOVES calls of remque.
set -eu
gprof=$1 program=$2 dir=$3 inserts=$4 removes=$5
tests=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/lib.sh
. "$tests/lib.sh"
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir"
"$program" "$inserts" "$removes"
[ -s gmon.out ] || { fail "no gmon.out written"; exit 1; }
"$gprof" -b -p -z "$program" gmon.out >flat.txt
for pair in "insque $inserts" "remque $removes"; do
    # shellcheck disable=SC2086 # two words: the name and the count
    set -- $pair
    # Flat profile rows: %time cumulative self calls self/call total/call name
    calls=$(awk -v fn="$1" '$NF == fn && NF >= 7 { print $4 }' flat.txt)
    if [ "$calls" = "$2" ]; then
        echo "ok: gprof counts $calls calls of $1"
    else
        fail "gprof counts [$calls] calls of $1, expected $2"
    fi
done
[ "$status" -eq 0 ] || cat flat.txt
finish "gprof counts every call"
