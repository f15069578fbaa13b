# The learning curve of a training run: held-out win rate against each
# opponent per evaluation, from the file `varnstar-train --curve` appends to.
#   gnuplot -e "curve='run.curve'; out='docs/learning-curve.png'; title='...'" tools/train/learning_curve.gp
# (gnuplot-nox is enough). The file's first line names the columns.
if (!exists("title")) title = "Very Hard: held-out win rate per evaluation"
set terminal pngcairo size 960,540 font "Sans,11" noenhanced
set output out
set title title
set xlabel "training generation"
set ylabel "win rate (%)"
set yrange [0:100]
set grid ytics lc rgb "#dddddd"
set key outside right center
set datafile columnheaders
stats curve using 1 nooutput
columns = STATS_columns
plot for [c=2:columns] curve using 1:c with linespoints pointsize 0.6 linewidth 2 title columnhead(c)
