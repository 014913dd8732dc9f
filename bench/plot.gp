# SPDX-License-Identifier: MIT
# gnuplot -e "data='sizes.tsv'; out='bench-sizes.png'" bench/plot.gp
# Time per operation against queue size, one line per implementation.  The
# data has a header line, then: size <TAB> implementation <TAB> ns per op.
set terminal pngcairo size 1100,700 font "DejaVu Sans,11"
set output out
set datafile separator "\t"
set title "Move an element (one unlink + one link) in a ring of 64-byte elements"
set xlabel "elements in the ring"
set ylabel "ns per operation (best of 3)"
set logscale x 2
set logscale y 2
set format x "2^{%L}"
set key outside right top
set grid
set linetype 9 lc rgb "#777777" pt 9
do for [k = 10:16] { set linetype k lc k - 9 dashtype 2 pt k }
# (Past the ninth line the colours come round again: those lines are
# dashed.  The names are printed as they stand: INSREMQUE_STATIC has no
# subscript.)
n = int(system("awk -F'\t' 'NR > 1 && !seen[$2]++' " . data . " | wc -l"))
name(i) = system("awk -F'\t' 'NR > 1 && !seen[$2]++ { if (++k == " . i . ") print $2 }' " . data)
plot for [i = 1:n] \
    "< awk -F'\t' 'NR > 1 && !seen[$2]++ { k++ } NR > 1 && order[$2] == 0 { order[$2] = k } NR > 1 && order[$2] == " . i . " { print $1 \"\t\" $3 }' " . data \
    using 1:2 with linespoints lw 2 title name(i) noenhanced
