#!/usr/bin/env bash
# Renders every scene of the show, as the show shows it, onto one contact
# sheet: scripts/contact-sheet.sh [OUT.png] [SEED]   (default docs/contact-sheet.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/contact-sheet.png}
seed=${2:-1996}
if [ ! -x build/nulvane-capture ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target nulvane-capture >/dev/null
fi
build/nulvane-capture --seed "$seed" --contact-sheet "$out" >/dev/null
echo "$out"
