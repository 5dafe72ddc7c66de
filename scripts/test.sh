#!/usr/bin/env bash
# Installs what is needed, builds, runs the example, runs the fuzz targets
# briefly, then every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --with-browser
scripts/build.sh
mkdir -p out
build/bin/halvex --html out/cosmesis.html examples/cosmesis.hx >/dev/null
FUZZ_SECONDS="${FUZZ_SECONDS:-20}" scripts/fuzz.sh
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 300
