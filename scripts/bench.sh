#!/bin/sh
# SPDX-License-Identifier: MIT
# bench.sh: set up this machine, build the benchmarks (optimised, static
# archives) for x86_64 and for 32-bit x86, run them one after the other, and
# print one table of both: for each implementation and workload, the median
# ratio to the floor over the code placements, and their spread.
# With --chart, also sweep queue sizes on x86_64 and render docs/bench-sizes.png.
# With --clang, build everything with clang and clang++ instead of gcc.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
chart=no name=bench cc=gcc cxx=g++
for arg in "$@"; do
    case $arg in
    --chart) chart=yes ;;
    --clang) name=bench-clang cc=clang cxx=clang++ ;;
    *) echo "usage: bench.sh [--chart] [--clang]" >&2; exit 2 ;;
    esac
done
sh "$root/scripts/setup.sh"
jobs=$(nproc 2>/dev/null || echo 2)
for arch in x86_64 i386; do
    dir=$root/build/$name-$arch
    flags=""
    [ "$arch" = i386 ] && flags=-m32
    CC=$cc CXX=$cxx CFLAGS=$flags CXXFLAGS=$flags LDFLAGS=$flags cmake -S "$root" -B "$dir" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DINSREMQUE_BUILD_EXAMPLES=OFF \
        -DINSREMQUE_BUILD_BENCHMARKS=ON >/dev/null
    cmake --build "$dir" --target insremque_bench -j "$jobs" >/dev/null
done
for arch in x86_64 i386; do
    "$root/build/$name-$arch/bench/insremque_bench" --tsv 2>/dev/null >"$root/build/$name-$arch.tsv"
done

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc --all) cores; $(date -u +%Y-%m-%d)"
echo "compiler: $("$cxx" --version | head -n 1)"
echo
echo "Ratio to the floor (the same steps inline), median over 8 code placements"
echo "(lowest-highest); ns per operation (one unlink + one link) for the floor."
echo "The rows \"exported, ... / hand-written pair\" are the ratios of the exported"
echo "calls to the hand-written pair of their own work instead."
echo
awk -F'\t' '
    FNR == 1 { arch = (FILENAME ~ /i386/) ? "i386" : "x86_64"; next }
    {
        if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 }
        cell[$1, arch, $2] = sprintf("%.2f (%.2f-%.2f)", $4, $5, $6)
        if ($1 == order[1]) floor_ns[arch, $2] = $3
    }
    END {
        printf "| implementation | x86_64 hot | x86_64 cold | x86_64 fifo | i386 hot | i386 cold | i386 fifo |\n"
        printf "|---|---:|---:|---:|---:|---:|---:|\n"
        printf "| floor, ns per operation"
        for (a = 1; a <= 2; a++) {
            arch = a == 1 ? "x86_64" : "i386"
            printf " | %.2f | %.2f | %.2f", floor_ns[arch, "hot"], floor_ns[arch, "cold"], floor_ns[arch, "fifo"]
        }
        printf " |\n"
        for (i = 1; i <= n; i++) {
            printf "| %s", order[i]
            for (a = 1; a <= 2; a++) {
                arch = a == 1 ? "x86_64" : "i386"
                printf " | %s | %s | %s", cell[order[i], arch, "hot"], cell[order[i], arch, "cold"], cell[order[i], arch, "fifo"]
            }
            printf " |\n"
        }
    }' "$root/build/$name-x86_64.tsv" "$root/build/$name-i386.tsv"

if [ "$chart" = yes ]; then
    "$root/build/$name-x86_64/bench/insremque_bench" --sweep 2>/dev/null |
        sed -n '/^size	/,$p' >"$root/docs/bench-sizes.tsv"
    gnuplot -e "data='$root/docs/bench-sizes.tsv'; out='$root/docs/bench-sizes.png'" "$root/bench/plot.gp"
    echo "chart: docs/bench-sizes.png (data: docs/bench-sizes.tsv)"
fi
