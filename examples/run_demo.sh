#!/bin/sh
# SPDX-License-Identifier: MIT
# run_demo.sh PROGRAM WORKDIR: run the profiled demo, then show what the
# profiler counted for insque and remque.
set -eu
program=$1 dir=$2
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir"
"$program"
gprof=$(command -v gprof || true)
if [ -z "$gprof" ]; then
    echo "gprof not found: no call counts"
    exit 0
fi
echo
echo "profiler call counts (gprof):"
"$gprof" -b -p -z "$program" gmon.out |
    awk '$NF == "insque" || $NF == "remque" { printf "  %-7s %s calls\n", $NF, $4 }'
