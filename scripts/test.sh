#!/usr/bin/env bash
# Installs what is needed, builds, runs the example, runs every test, then
# the same tests and the examples under the sanitizers (AddressSanitizer +
# UndefinedBehaviorSanitizer with the leak check, ThreadSanitizer for the
# tests that use threads) and the fuzz targets briefly. A finding fails.
# A line per phase goes to standard error; the last line says what ran and
# passed, or in which phase the run failed (the exit status is then not 0).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p out

phase="starting"
done_phases=()
step() {
  phase=$1
  echo "test.sh: $phase ..." >&2
}
verdict() {
  local rc=$?
  if [ "$rc" -ne 0 ]; then
    local before="nothing"
    [ "${#done_phases[@]}" -gt 0 ] && before=$(IFS=';'; echo "${done_phases[*]}")
    echo "test.sh: FAILED while ${phase} (exit status $rc); what passed before:${before}"
  else
    echo "test.sh: everything passed:$(IFS=';'; echo "${done_phases[*]}")"
  fi
}
trap verdict EXIT

# ctest_count LOG: "P of T tests passed (S skipped)" from the last closing
# line of ctest in LOG ("100% tests passed, 0 tests failed out of T", which
# counts a skipped test as not failed) and the skipped tests it lists.
ctest_count() {
  local line failed total skipped
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1) || true
  if [ -z "$line" ]; then
    echo "ctest printed no count"
    return
  fi
  failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed.*/\1/')
  total=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
  skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .*\(Skipped\)$' "$1") || true
  echo "$((total - failed - skipped)) of $total tests passed (${skipped:-0} skipped)"
}

step "installing the Debian packages that are missing"
scripts/install-deps.sh --with-browser
done_phases+=(" packages installed")

step "building in build/"
scripts/build.sh
done_phases+=(" the build")

# The example runs with out/ as its WORK library, so that its output data
# set is written there and not into examples/.
step "running examples/cosmesis.hx"
cp examples/cosmesis.csv out/cosmesis.csv
build/bin/halvex --work out --html out/cosmesis.html examples/cosmesis.hx >/dev/null
done_phases+=(" examples/cosmesis.hx")

step "running the tests (ctest in build/)"
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 300) 2>&1 | tee out/ctest.log
done_phases+=(" ctest $(ctest_count out/ctest.log)")

step "running the tests and the examples under ASan+UBSan (build-asan)"
SANITIZE=asan scripts/sanitize.sh 2>&1 | tee out/sanitize-asan.log
done_phases+=(" under ASan+UBSan $(ctest_count out/sanitize-asan.log) and the examples")

# The fuzz targets live in the AddressSanitizer build just made.
step "running the fuzz targets (${FUZZ_SECONDS:-20} s each)"
FUZZ_SECONDS="${FUZZ_SECONDS:-20}" scripts/fuzz.sh
done_phases+=(" the fuzz targets ${FUZZ_SECONDS:-20} s each")

step "running the threaded tests and the examples under TSan (build-tsan)"
SANITIZE=tsan scripts/sanitize.sh 2>&1 | tee out/sanitize-tsan.log
done_phases+=(" under TSan $(ctest_count out/sanitize-tsan.log) and the examples")
