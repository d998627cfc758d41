#!/usr/bin/env bash
# Makes the program's icons from the show's own picture of a PC (picture 4):
# centred on a transparent square, its pixels blown up four times, then
# filtered down to each size of the icon theme. The PNGs are kept in the
# tree, so building needs no ImageMagick; run this again after changing
# the picture.
set -euo pipefail
cd "$(dirname "$0")"
picture=../../../assets/pictures/4.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert "$picture" -background none -gravity center -extent 130x130 -filter point -resize 400% "$work/big.png"
for size in 32 48 64 128 256; do
  convert "$work/big.png" -filter Lanczos -resize "${size}x${size}" -strip "nulvane-$size.png"
done
