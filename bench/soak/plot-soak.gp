# SPDX-License-Identifier: MIT
# Plots the soak's samples: resident memory (left axis) and open descriptors (right axis).
# gnuplot -e "csv='soak.csv'; png='soak.png'" plot-soak.gp
set terminal pngcairo size 800,400 font ",10"
set output png
set datafile separator ","
set key bottom right
set xlabel "minutes"
set ylabel "resident memory (MiB)"
set y2label "open descriptors"
set yrange [0:*]
set offsets 0, 0, graph 0.1, 0
set y2range [0:*]
set ytics nomirror
set y2tics
set grid
plot csv using 1:($2/1024) skip 1 with linespoints title "VmRSS", \
     csv using 1:3 skip 1 axes x1y2 with linespoints title "descriptors"
