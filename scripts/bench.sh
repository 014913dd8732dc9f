#!/bin/sh
# SPDX-License-Identifier: MIT
# bench.sh: set up this machine, build the benchmarks (x86_64, optimised)
# and print the table of time per operation with ratios to the floor.
# With --chart, also sweep queue sizes and render docs/bench-sizes.png.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sh "$root/scripts/setup.sh"
dir=$root/build/bench
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DINSREMQUE_BUILD_EXAMPLES=OFF -DINSREMQUE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$dir" --target insremque_bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores; $(date -u +%Y-%m-%d)"
"$dir/bench/insremque_bench" 2>/dev/null | sed -n '/^ns per operation/,$p'
if [ "${1:-}" = "--chart" ]; then
    "$dir/bench/insremque_bench" --sweep 2>/dev/null | sed -n '/^size	/,$p' >"$root/docs/bench-sizes.tsv"
    gnuplot -e "data='$root/docs/bench-sizes.tsv'; out='$root/docs/bench-sizes.png'" "$root/bench/plot.gp"
    echo "chart: docs/bench-sizes.png (data: docs/bench-sizes.tsv)"
fi
