#!/usr/bin/env bash
# Builds the intro and starts it in a window. On Debian or Ubuntu it first
# installs whatever the build is missing, with sudo where not root.
#
#   host/desktop/run.sh
#
# The build goes to build/ at the top of the tree (NULVANE_BUILD_DIR to
# put it elsewhere).

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${NULVANE_BUILD_DIR:-$root/build}
packages=(build-essential cmake pkg-config libpng-dev libgtest-dev
          libsdl2-dev libadplug-dev libbinio-dev)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  if ! command -v apt-get >/dev/null; then
    echo "run.sh: please install: ${missing[*]} (or your system's equivalents)" >&2
    exit 1
  fi
  sudo=()
  ((EUID == 0)) || sudo=(sudo)
  echo "run.sh: installing ${missing[*]}"
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target nulvane -j "$(nproc)"
exec "$build/host/desktop/nulvane"
