#!/usr/bin/env bash
# Whole-step benchmarks of halvex on synthetic interval-censored samples.
#
# Generates the samples (bench/make_data.py: n = 10^4, 10^5, 10^6 rows; fine
# grid 0.01 and coarse grid 0.1), runs each step at CPUCOUNT 1, 8 and 32,
# and prints a table of the median wall time, the median CPU time (user +
# system) and the largest peak memory over REPS runs. The listing and the
# OUTSURV=/OUTSCORE= data sets of every thread count are compared with those
# of CPUCOUNT=1; a difference is reported as DIFFERS.
#
# Usage: bench/run.sh [BUILD_DIR] ; environment: REPS (default 3), SIZES
# (default "10000 100000 1000000"), GRIDS (default "fine coarse"), CASES
# (default all), THREADS (default "1 8 32"), WORK (default a temporary folder).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
halvex="$build/bin/halvex"
reps="${REPS:-3}"
sizes="${SIZES:-10000 100000 1000000}"
grids="${GRIDS:-fine coarse}"
cases="${CASES:-npmle default test boot hazard}"
threads="${THREADS:-1 8 32}"
work="${WORK:-$(mktemp -d)}"
mkdir -p "$work"

step() {  # the procedure step of a case
  case "$1" in
    npmle) echo "proc censurv data=d impute(nimse=1 seed=17) outsurv=os; time (lower, upper); run;" ;;
    default) echo "proc censurv data=d impute(seed=17) outsurv=os; time (lower, upper); run;" ;;
    test) echo "proc censurv data=d impute(nimse=1 nimtest=1000 seed=17) outsurv=os; time (lower, upper); test g / outscore=sc; run;" ;;
    boot) echo "proc censurv data=d impute(seed=17) bootstrap(nboot=1000 seed=17) outsurv=os; time (lower, upper); run;" ;;
    hazard) echo "proc censurv data=d impute(nimse=1 seed=17) plots(only)=hazard; time (lower, upper); run;" ;;
  esac
}

wanted() {  # case size: whether to run it (the bootstrap only up to 10^5 rows)
  [[ "$1" != boot || "$2" -le 100000 ]]
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

printf '%-8s %-7s %8s %4s %9s %9s %9s %s\n' case grid rows cpus wall_s cpu_s peak_MB same
for n in $sizes; do
  for grid in $grids; do
    data="$work/${grid}_$n.csv"
    [[ -f "$data" ]] || python3 "$here/make_data.py" "$n" "$([[ $grid == fine ]] && echo 0.01 || echo 0.1)" "$data"
    for c in $cases; do
      wanted "$c" "$n" || continue
      for t in $threads; do
        dir="$work/run_${c}_${grid}_${n}_$t"
        mkdir -p "$dir"
        ln -sf "$data" "$dir/d.csv"
        printf 'options threads cpucount=%s;\n%s\n' "$t" "$(step "$c")" > "$dir/p.hx"
        walls=() cpus=() peak=0
        for ((r = 0; r < reps; ++r)); do
          /usr/bin/time -f '%e %U %S %M' -o "$dir/time" "$halvex" "$dir/p.hx" > "$dir/listing" 2> "$dir/log"
          read -r e u s m < <(tail -1 "$dir/time")
          walls+=("$e")
          cpus+=("$(echo "$u + $s" | bc)")
          ((m > peak)) && peak=$m
        done
        same=""
        ref="$work/run_${c}_${grid}_${n}_1"
        if [[ "$t" != 1 && -d "$ref" ]]; then
          same=same
          for f in listing os.csv sc.csv; do
            [[ -f "$ref/$f" ]] || continue
            cmp -s "$ref/$f" "$dir/$f" || same=DIFFERS
          done
        fi
        printf '%-8s %-7s %8s %4s %9s %9s %9.0f %s\n' "$c" "$grid" "$n" "$t" \
          "$(printf '%s\n' "${walls[@]}" | median)" "$(printf '%s\n' "${cpus[@]}" | median)" \
          "$(echo "$peak / 1024" | bc -l)" "$same"
      done
    done
  done
done
