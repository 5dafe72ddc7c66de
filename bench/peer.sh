#!/usr/bin/env bash
# The NPMLE-only step against the open peer: R's survival package
# (survfit() of Surv(L, R, type = "interval2"), Turnbull's EM).
#
# Installs r-base-core and r-cran-survival when missing, makes the samples
# of bench/make_data.py, times the peer on each (bench/peer_turnbull.R: its
# fit alone inside R, and its whole process), runs our `npmle` case of
# bench/run.sh on the same files at CPUCOUNT 1 and 32, and prints the largest
# difference between our OUTSURV= estimates and the peer's on the smallest
# sample (bench/peer_compare.py).
#
# Usage: bench/peer.sh [BUILD_DIR] ; environment: SIZES (default "10000
# 100000 1000000"), GRIDS (default "fine"), MODEL (1, or g for a curve per
# group; the comparison needs 1), LIMIT (seconds a peer run may take, 900),
# MEM_GB (address space a peer run may take, 8), REPS (runs of our step, 3),
# OURS (0 skips our step), WORK (default a temporary folder). A size after
# one that hit a limit is not run (the peer's time grows with the rows).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
sizes="${SIZES:-10000 100000 1000000}"
grids="${GRIDS:-fine}"
model="${MODEL:-1}"
limit="${LIMIT:-900}"
mem_gb="${MEM_GB:-8}"
work="${WORK:-$(mktemp -d)}"
mkdir -p "$work"

source "$here/../scripts/apt-missing.sh"
install_missing --no-recommends r-base-core r-cran-survival || exit 1

grid_step() { [[ $1 == fine ]] && echo 0.01 || echo 0.1; }

printf '%-8s %-7s %8s %9s %9s %9s %9s %s\n' peer grid rows fit_s wall_s cpu_s peak_MB note
for grid in $grids; do
  stopped=""
  for n in $sizes; do
    data="$work/${grid}_$n.csv"
    [[ -f "$data" ]] || python3 "$here/make_data.py" "$n" "$(grid_step "$grid")" "$data"
    if [[ -n "$stopped" ]]; then
      printf '%-8s %-7s %8s %9s %9s %9s %9s %s\n' "~$model" "$grid" "$n" - - - - "not run: $stopped"
      continue
    fi
    dir="$work/peer_${grid}_$n"
    mkdir -p "$dir"
    ( ulimit -v $((mem_gb * 1024 * 1024))
      /usr/bin/time -f '%e %U %S %M' -o "$dir/time" timeout "$limit" nice Rscript \
        "$here/peer_turnbull.R" "$data" "$(grid_step "$grid")" "$dir/curve.csv" "$model" \
        > "$dir/out" 2> "$dir/log" )
    rc=$?
    read -r e u s m < <(tail -1 "$dir/time")
    read -r _ fit _ < <(grep '^fit ' "$dir/out" || echo "fit - -")
    note=""
    if grep -q "cannot allocate" "$dir/log"; then
      note="> ${mem_gb} GB limit"; stopped="$note at $n"; fit=-
    elif [[ $rc == 124 ]]; then
      note="> ${limit} s limit"; stopped="$note at $n"; fit=-
    elif [[ $rc != 0 ]]; then
      note="failed ($rc, see $dir/log)"; stopped="$note at $n"; fit=-
    fi
    printf '%-8s %-7s %8s %9s %9s %9s %9.0f %s\n' "~$model" "$grid" "$n" "$fit" "$e" \
      "$(echo "$u + $s" | bc)" "$(echo "$m / 1024" | bc -l)" "$note"
  done
done

[[ "${OURS:-1}" == 0 ]] && exit 0
echo
SIZES="$sizes" GRIDS="$grids" CASES=npmle THREADS="1 32" REPS="${REPS:-3}" WORK="$work" \
  "$here/run.sh" "$build"

echo
for grid in $grids; do
  n="${sizes%% *}"
  curve="$work/peer_${grid}_$n/curve.csv" ours="$work/run_npmle_${grid}_${n}_1/os.csv"
  if [[ "$model" == 1 && -s "$curve" && -s "$ours" ]]; then
    echo "agreement, $grid grid, $n rows: $(python3 "$here/peer_compare.py" "$ours" "$curve")"
  else
    echo "agreement, $grid grid, $n rows: no peer curve (see above)"
  fi
done
