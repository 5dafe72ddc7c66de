#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; packages that
# are already present are skipped, so the script is cheap to run again.
set -euo pipefail
packages=(cmake ninja-build g++ clang libgtest-dev googletest libbenchmark-dev libblas-dev unicode-data python3)
if [ "${1:-}" = "--with-browser" ]; then
  packages+=(chromium)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q || true
  if ! $SUDO apt-get install -y -q "${missing[@]}"; then
    # The browser is optional: its screenshot tests are skipped without it.
    if [ "${1:-}" = "--with-browser" ]; then
      core=("${missing[@]/chromium}")
      $SUDO apt-get install -y -q ${core[@]}
    else
      exit 1
    fi
  fi
fi
