#!/usr/bin/env bash
# Installs what is needed, builds, and runs the cosmesis example analysis:
# the listing goes to standard output, the HTML report to out/cosmesis.html.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
mkdir -p out
build/bin/halvex --html out/cosmesis.html examples/cosmesis.hx
echo "HTML report: out/cosmesis.html"
