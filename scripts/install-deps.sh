#!/usr/bin/env bash
# Installs the Debian 12 packages Tessaro needs to build, test and run. Skips what is already there.
# The base set is below; each subsystem that needs more lists its packages, one per line, in a file
# of its own in scripts/packages/*.txt ('#' starts a comment).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
packages=(
  build-essential cmake ninja-build pkg-config git
  libglib2.0-dev libglib2.0-bin shared-mime-info
  nlohmann-json3-dev libsimdjson-dev libexpat1-dev libplist-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-4-dev libwebkitgtk-6.0-dev
  xvfb xauth dbus-x11 python3
)
for list in "$here"/packages/*.txt; do
  [ -e "$list" ] || continue
  while read -r line; do
    line="${line%%#*}"
    for p in $line; do packages+=("$p"); done
  done < "$list"
done
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
