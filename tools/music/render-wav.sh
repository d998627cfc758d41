#!/bin/sh
# Renders a music module to a WAV file with AdPlug's own player and the Nuked
# OPL3 emulator, playing the order list once.
#   render-wav.sh [MODULE] [OUT.wav]     (defaults: assets/music.hsc, music.wav)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
module=${1:-$here/../../assets/music.hsc}
out=${2:-music.wav}
command -v adplay >/dev/null || { echo "render-wav.sh: adplay is not installed (Debian package adplay)" >&2; exit 1; }
adplay -O disk -d "$out" -o -e nuked "$module" </dev/null >/dev/null
echo "$out"
