#!/bin/sh
# SPDX-License-Identifier: MIT
# bench-checker.sh [OPERATIONS [REFUSALS]]: what insremque-check costs a
# threaded program, on x86_64 and 32-bit x86: bench/checker_threads with 1,
# 2 and 8 threads, run plainly, under insremque-check (bound lazily, and at
# load: LD_BIND_NOW=1) and under insremque-check --keep-going, interleaved,
# 5 runs each, and for scale
# under valgrind's memcheck and --tool=none (3 runs each, a twentieth of
# the operations); prints the median ns per operation of the plain runs
# and each mode's ratio of medians.
# Then what a refused call costs under --keep-going: bench/checker_refusals
# makes REFUSALS of them (10000 by default), with their callers named and
# with --callers 0; prints the run's time and the time per refusal.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
operations=${1:-20000000}
refusals=${2:-10000}
sh "$root/scripts/setup.sh"
jobs=$(nproc 2>/dev/null || echo 2)
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc --all) cores; $(date -u +%Y-%m-%d)"
echo
valgrind=$(command -v valgrind)
echo "| arch | threads | plain, ns per operation | insremque-check / plain | bound at load / plain | --keep-going / plain | valgrind memcheck / plain | valgrind --tool=none / plain |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
for arch in x86_64 i386; do
    dir=$root/build/bench-checker-$arch
    flags=""
    [ "$arch" = i386 ] && flags=-m32
    CFLAGS=$flags CXXFLAGS=$flags LDFLAGS=$flags cmake -S "$root" -B "$dir" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DINSREMQUE_BUILD_EXAMPLES=OFF \
        -DINSREMQUE_BUILD_BENCHMARKS=ON >/dev/null
    cmake --build "$dir" --target checker_threads checker_refusals insremque_check -j "$jobs" >/dev/null
    program=$dir/bench/checker_threads check=$dir/stage/bin/insremque-check
    [ -x "$check" ] || check=$(find "$dir" -name insremque-check -type f -perm -u+x | head -n 1)
    for threads in 1 2 8; do
        : >"$dir/plain" && : >"$dir/checked" && : >"$dir/now" && : >"$dir/keep" &&
            : >"$dir/memcheck" && : >"$dir/none"
        for run in 1 2 3 4 5; do
            "$program" "$threads" "$operations" >>"$dir/plain"
            "$check" "$program" "$threads" "$operations" >>"$dir/checked"
            LD_BIND_NOW=1 "$check" "$program" "$threads" "$operations" >>"$dir/now"
            "$check" --keep-going "$program" "$threads" "$operations" >>"$dir/keep" 2>/dev/null
            [ "$run" -le 3 ] || continue
            for tool in memcheck none; do
                "$valgrind" -q --tool=$tool "$program" "$threads" $((operations / 20)) >>"$dir/$tool"
            done
        done
        plain=$(median <"$dir/plain") checked=$(median <"$dir/checked") now=$(median <"$dir/now")
        keep=$(median <"$dir/keep") memcheck=$(median <"$dir/memcheck") none=$(median <"$dir/none")
        echo "$arch $threads $plain $checked $now $keep $memcheck $none" |
            awk '{ printf "| %s | %d | %.2f | %.2f | %.2f | %.2f | %.1f | %.1f |\n", $1, $2, $3, $4 / $3, $5 / $3, $6 / $3, $7 / $3, $8 / $3 }'
    done
done
echo
echo "| arch | refused calls | with callers: s, ms per refusal | --callers 0: s, ms per refusal |"
echo "|---|---:|---:|---:|"
for arch in x86_64 i386; do
    dir=$root/build/bench-checker-$arch
    program=$dir/bench/checker_refusals check=$dir/stage/bin/insremque-check
    [ -x "$check" ] || check=$(find "$dir" -name insremque-check -type f -perm -u+x | head -n 1)
    with=$("$check" --keep-going "$program" "$refusals" 2>/dev/null)
    without=$("$check" --keep-going --callers 0 "$program" "$refusals" 2>/dev/null)
    echo "$arch $refusals $with $without" |
        awk '{ printf "| %s | %d | %.1f s, %.2f | %.2f s, %.4f |\n", $1, $2, $3 * $2 / 1000, $3, $4 * $2 / 1000, $4 }'
done
