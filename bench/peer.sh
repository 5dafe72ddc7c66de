#!/usr/bin/env bash
# Our NPMLE against the fastest open peer, icenReg's ic_np (EMICM in C++),
# side by side on the samples of bench/make_data.py.
#
# icenReg is no Debian package: its source (and that of MLEcens, which it
# imports) is built with `R CMD INSTALL` into a library inside WORK when the
# benchmark runs; nothing of it is kept in this repository. The source of
# each comes from ICENREG_SRC / MLECENS_SRC when set (a source folder, a
# .tar.gz, or a git folder of the package's repository), else from CRAN,
# else from GitHub's CRAN mirror (github.com/cran/<package>).
#
# For every size, REPS paired rounds, one after the other: the peer's fit
# (bench/peer_icnp.R: ic_np() alone, timed inside R with the data loaded),
# then our NPMLE-only step (the `npmle` case of bench/run.sh, the whole
# process: CSV in, OUTSURV= out) at CPUCOUNT 1 and 32. Prints the median of
# each, the ratio peer fit / ours at 32, and the largest difference between
# our OUTSURV= estimates and the peer's curve (bench/peer_compare.py). Then
# the bootstrap: the peer refits ic_np on NBOOT resamples with
# parallel::mclapply on CORES cores, ours runs the `boot` case of run.sh
# (NBOOT=1000 with the default imputations) at CPUCOUNT 32.
#
# Usage: bench/peer.sh [BUILD_DIR] ; environment: SIZES (default "10000
# 100000 1000000"), BOOT_SIZES (default "10000 100000"; empty: no
# bootstrap), NBOOT (1000: must match run.sh's boot case), CORES (all),
# REPS (3), GRID (0.01), LIMIT (seconds a peer run may take, 900), WORK (a
# temporary folder), ICENREG_SRC, MLECENS_SRC.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
sizes="${SIZES:-10000 100000 1000000}"
boot_sizes="${BOOT_SIZES-10000 100000}"
nboot="${NBOOT:-1000}"
cores="${CORES:-$(nproc)}"
reps="${REPS:-3}"
grid="${GRID:-0.01}"
limit="${LIMIT:-900}"
work="${WORK:-$(mktemp -d)}"
mkdir -p "$work"
rlib="$work/rlib"

source "$here/../scripts/apt-missing.sh"
install_missing --no-recommends r-base-dev r-cran-survival r-cran-rcpp r-cran-rcppeigen r-cran-coda \
  r-cran-foreach r-cran-iterators || exit 1

# The source folder of package $1 (from $2 when set) unpacked under $work/src.
package_source() {
  local pkg=$1 from=${2:-} to="$work/src/$1"
  rm -rf "$to" && mkdir -p "$to"
  if [[ -n "$from" && -f "$from/DESCRIPTION" ]]; then
    cp -r "$from/." "$to"
  elif [[ -n "$from" && -f "$from" ]]; then
    tar -xzf "$from" -C "$to" --strip-components=1
  elif [[ -n "$from" ]]; then
    git --git-dir="$from" archive HEAD | tar -x -C "$to" || git -C "$from" archive HEAD | tar -x -C "$to"
  elif Rscript -e "f <- download.packages('$pkg', '$work/src', repos = 'https://cloud.r-project.org')[1, 2]; \
                   untar(f, exdir = '$work/src')" > "$work/src/$pkg.log" 2>&1; then
    :
  else
    rm -rf "$to" && git clone -q --depth 1 "https://github.com/cran/$pkg" "$to"
  fi
  [[ -f "$to/DESCRIPTION" ]] || { echo "peer.sh: no source of $pkg (set ${pkg^^}_SRC)" >&2; return 1; }
}

if ! R_LIBS="$rlib" Rscript -e 'library(icenReg)' > /dev/null 2>&1; then
  mkdir -p "$rlib"
  for pkg in MLEcens icenReg; do
    var="${pkg^^}_SRC"
    package_source "$pkg" "${!var:-}" || exit 1
    echo "Building $pkg into $rlib"
    MAKEFLAGS="-j$(nproc)" R_LIBS="$rlib" R CMD INSTALL -l "$rlib" "$work/src/$pkg" > "$work/src/$pkg.install" 2>&1 ||
      { echo "peer.sh: R CMD INSTALL $pkg failed (see $work/src/$pkg.install)" >&2; exit 1; }
  done
fi
R_LIBS="$rlib" Rscript -e 'cat("icenReg", format(packageVersion("icenReg")), "\n")'

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
sample_of() {
  local data="$work/fine_$1.csv"
  [[ -f "$data" ]] || python3 "$here/make_data.py" "$1" "$grid" "$data"
  echo "$data"
}
# Our case $1 on $2 rows, REPS=1: "wall cpu peak" per thread count in $3.
ours() {
  SIZES="$2" GRIDS=fine CASES="$1" THREADS="$3" REPS=1 WORK="$work" "$here/run.sh" "$build" |
    awk -v c="$1" '$1 == c {print $4, $5, $6, $7}'
}

printf '%-8s %4s | %-22s | %-15s | %-15s | %s\n' rows reps "peer fit s (iterations)" "ours 1: wall/cpu" \
  "ours 32: wall/cpu" "peer fit / ours 32"
for n in $sizes; do
  data=$(sample_of "$n")
  fits=() iters=() w1=() c1=() w32=() c32=()
  for ((r = 0; r < reps; ++r)); do
    out=$(R_LIBS="$rlib" timeout "$limit" nice Rscript "$here/peer_icnp.R" "$data" "$work/peer_curve_$n.csv")
    read -r _ fit _ _ it < <(grep '^fit ' <<< "$out" || echo "fit - - - -")
    fits+=("$fit") iters+=("$it")
    while read -r t wall cpu _; do
      if [[ $t == 1 ]]; then w1+=("$wall") c1+=("$cpu"); else w32+=("$wall") c32+=("$cpu"); fi
    done < <(ours npmle "$n" "1 32")
  done
  m() { printf '%s\n' "$@" | median; }
  fit=$(m "${fits[@]}") o32=$(m "${w32[@]}")
  printf '%-8s %4s | %-22s | %-15s | %-15s | %s\n' "$n" "$reps" "$fit (${iters[0]})" \
    "$(m "${w1[@]}") / $(m "${c1[@]}")" "$o32 / $(m "${c32[@]}")" "$(echo "scale=1; $fit / $o32" | bc 2> /dev/null)"
done
for n in $sizes; do
  ours_curve="$work/run_npmle_fine_${n}_1/os.csv"
  [[ -s "$ours_curve" && -s "$work/peer_curve_$n.csv" ]] &&
    echo "agreement, $n rows: $(python3 "$here/peer_compare.py" "$ours_curve" "$work/peer_curve_$n.csv")"
done

[[ -z "$boot_sizes" ]] && exit 0
echo
printf '%-8s | %-28s | %-22s | %s\n' rows "peer: $nboot refits on $cores cores" "ours 32: wall / cpu s" "ours / peer"
for n in $boot_sizes; do
  data=$(sample_of "$n")
  out=$(R_LIBS="$rlib" timeout "$limit" nice Rscript "$here/peer_icnp.R" "$data" "" "$nboot" "$cores")
  read -r _ bw bu bs < <(grep '^boot ' <<< "$out" || echo "boot - - -")
  read -r _ wall cpu _ < <(ours boot "$n" 32)
  printf '%-8s | %-28s | %-22s | %s\n' "$n" "$bw s wall, $(echo "$bu + $bs" | bc) s cpu" "$wall / $cpu" \
    "$(echo "scale=2; $wall / $bw" | bc 2> /dev/null)"
done
