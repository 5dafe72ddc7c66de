# Sourced: install_missing [--no-recommends] PACKAGE... installs with
# apt-get the Debian packages not yet installed (nothing when all are),
# through sudo when not root; returns apt-get's status.
install_missing() {
  local options=() missing=() p
  if [ "${1:-}" = "--no-recommends" ]; then
    options+=(--no-install-recommends)
    shift
  fi
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q || true
  $sudo apt-get install -y -q "${options[@]}" "${missing[@]}"
}
