#!/bin/sh
# Rebuilds every committed asset from its source, then checks them all.
#   tools/art/regenerate.sh [BUILD_DIR]     (default: build)
# The console font comes from Debian's console-setup-linux package.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
font_source=${FONT_SOURCE:-/usr/share/consolefonts/FullCyrSlav-VGA16.psf.gz}

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target nulvane-art nulvane-font >/dev/null
art=$build/tools/art/nulvane-art
font=$build/tools/font/nulvane-font

for n in 1 2 3 4 5 6 7 8 9; do
  "$art" render "$root/assets/pictures/$n.art" "$root/assets/pictures/$n.png"
done
"$font" convert "$font_source" "$root/assets/font.bin"
"$font" sheet "$root/assets/font.bin" "$root/assets/font-sheet.png"
"$art" check "$root/assets"
