#!/usr/bin/env bash
# Runs every test and the example programs under AddressSanitizer +
# UndefinedBehaviorSanitizer with the leak check on (build-asan), then the
# tests that use threads and the examples under ThreadSanitizer (build-tsan).
# Any finding fails. SANITIZE=asan or SANITIZE=tsan runs only one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/sanitizer-builds.sh
which="${SANITIZE:-asan tsan}"
if ! command -v clang++ >/dev/null; then
  echo "sanitize: clang++ is not installed" >&2
  exit 1
fi

# run_examples BUILD: every example program by that build's halvex, on a
# copy of examples/ (output data sets land next to the programs). Status 0
# and no sanitizer line.
run_examples() {
  local build=$1 work
  work=$(mktemp -d)
  cp examples/*.hx examples/*.csv "$work"/
  for p in "$work"/*.hx; do
    local rc=0
    "$build/bin/halvex" --html "$work/report.html" "$p" >"$work/listing" 2>"$work/log" || rc=$?
    if [ "$rc" -ne 0 ] || grep -qE "Sanitizer|runtime error" "$work/log"; then
      echo "sanitize: $(basename "$p") under $build ended with status $rc" >&2
      tail -60 "$work/log" >&2
      rm -rf "$work"
      exit 1
    fi
  done
  rm -rf "$work"
  echo "sanitize: examples clean under $build"
}

run_tests() {
  local build=$1
  shift
  (cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@") || {
    echo "sanitize: tests failed under $build" >&2
    exit 1
  }
}

for kind in $which; do
  case $kind in
    asan)
      configure_asan_build
      ninja -C build-asan
      run_tests build-asan
      run_examples build-asan
      ;;
    tsan)
      configure_tsan_build
      # Only what the chosen tests need: the host, the deliverables and the
      # executables of the chosen areas (all_tests holds just those).
      ninja -C build-tsan halvex all_tests
      run_tests build-tsan
      run_examples build-tsan
      ;;
    *)
      echo "sanitize: unknown SANITIZE kind $kind" >&2
      exit 1
      ;;
  esac
done
echo "sanitize: no finding"
