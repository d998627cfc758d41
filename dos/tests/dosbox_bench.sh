#!/usr/bin/env bash
# Pages a second of each kind of scene in DOSBox at a fixed cycle count
# (instructions a millisecond), the whole show on its own clock:
#   dosbox_bench.sh DOS_BUILD_DIR CYCLES
# About 8000 is like a 386DX-40 and 26800 like a 486DX2-66 (DOSBox's
# table). Takes the show's 260 seconds.
set -euo pipefail
exe=$(realpath "$1/NVBENCH.EXE")
cycles=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/"
cat > "$work/dosbox.conf" <<CONF
[cpu]
core=normal
cycles=fixed $cycles
[sblaster]
oplmode=opl2
[mixer]
nosound=true
[autoexec]
mount c "$work"
c:
NVBENCH
exit
CONF
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 900 \
  dosbox -conf "$work/dosbox.conf" -exit </dev/null >"$work/dosbox.log" 2>&1
echo "cycles $cycles"
awk 'NR <= 7 { print; next } { printf "%-10s %6d pages  %6.1f pages/s\n", $1 ($2 ~ /^[a-z]/ ? " " $2 : ""), $(NF-2), $NF / 10 }' \
  "$work/BENCH.TXT" | tr -d '\r'
