#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; packages that
# are already present are skipped, so the script is cheap to run again.
set -euo pipefail
source "$(dirname "$0")/apt-missing.sh"
packages=(cmake ninja-build g++ clang clang-format libgtest-dev googletest libbenchmark-dev libblas-dev unicode-data python3)
if [ "${1:-}" = "--with-browser" ]; then
  # The browser is optional: its screenshot tests are skipped without it.
  install_missing "${packages[@]}" chromium || install_missing "${packages[@]}"
else
  install_missing "${packages[@]}"
fi
