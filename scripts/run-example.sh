#!/usr/bin/env bash
# Installs what is needed, builds, and runs the cosmesis example analysis.
# Standard output shows the listing only; a line per phase goes to standard
# error. Everything the run leaves is in out/: the build's output
# (build.log), the HTML report (cosmesis.html), the log (cosmesis.log) and
# the example's output data set (cosmesis_surv.csv with its .meta.json).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p out
say() { echo "run-example: $*" >&2; }

say "installing the Debian packages that are missing (output in out/build.log) ..."
if ! scripts/install-deps.sh >out/build.log 2>&1; then
  say "installing the packages failed; the last lines of out/build.log:"
  tail -n 30 out/build.log >&2
  exit 2
fi
say "building in build/ (a few minutes the first time; output in out/build.log) ..."
if ! scripts/build.sh >>out/build.log 2>&1; then
  say "the build failed; the last lines of out/build.log:"
  tail -n 30 out/build.log >&2
  exit 2
fi
# The example runs with out/ as its WORK library, so that its output data
# set lands beside the report; its data set is copied there first.
say "running examples/cosmesis.hx (WORK library out/) ..."
cp examples/cosmesis.csv out/cosmesis.csv
status=0
build/bin/halvex --work out --html out/cosmesis.html --log out/cosmesis.log examples/cosmesis.hx || status=$?
say "done, exit status $status: report out/cosmesis.html, log out/cosmesis.log, data set out/cosmesis_surv.csv."
exit "$status"
