# The many-unit bench's cost against units (bench_units --plot-data): CPU and memory per unit
# of each client, one picture in two panels. Run by scripts/bench:
#   gnuplot -e "data='units.dat'; out='bench/units.svg'" bench/units.gp
set terminal svg size 960,480 dynamic enhanced font "sans,12" background "white"
set output out
set multiplot layout 1,2 title "Cost per unit against units (a swipe every 200 ms each)"
set logscale x 2
set xtics (32, 64, 128, 256, 512)
set xrange [24:680]
set xlabel "units"
set grid
set key outside bottom center horizontal maxcols 2 font ",10"
set yrange [0:*]
clients = "kxpz-run_one_run kxpz-run_separate pyserial_threads pyserial_asyncio floor_unit"
titles = "'kxpz-run, one run' 'N kxpz-run' 'pyserial, thread per port' 'pyserial-asyncio' 'floor: a C++ process a unit'"
set ylabel "CPU per unit (% of a core)"
plot for [i=1:5] sprintf("< awk '$1 == \"%s\"' %s", word(clients, i), data) using 2:3 \
     with linespoints lw 2 pt 7 title word(titles, i)
set ylabel "PSS per unit (MB)"
plot for [i=1:5] sprintf("< awk '$1 == \"%s\"' %s", word(clients, i), data) using 2:4 \
     with linespoints lw 2 pt 7 title word(titles, i)
unset multiplot
