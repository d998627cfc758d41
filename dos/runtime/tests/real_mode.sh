#!/usr/bin/env bash
# Compiles the run-time library as the DOS build does, with the flags and
# sources of dos/runtime/sources.cmake, and checks that, linked together, it
# needs nothing from outside but the program's RuntimeFault, and that no x87
# instruction is left in it.
#   real_mode.sh WORK_DIR FLAG... -- SOURCE...   (sources from the root)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$1
shift
NULVANE_RUNTIME_FLAGS=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do NULVANE_RUNTIME_FLAGS+=("$1"); shift; done
[ $# -gt 1 ] || { echo "usage: real_mode.sh WORK_DIR FLAG... -- SOURCE..." >&2; exit 2; }
shift
NULVANE_RUNTIME_SOURCES=("$@")
rm -rf "$work"
mkdir -p "$work"
root=$(cd "$here/../.." && pwd)
objects=()
for src in "${NULVANE_RUNTIME_SOURCES[@]}"; do
  obj="$work/$(basename "$src" .cpp).o"
  clang++ -target i386-pc-linux-gnu -m16 -march=i386 -std=c++20 -ffreestanding -fno-exceptions \
    -fno-rtti -fno-pic -Os -Wall -Wextra -Werror "${NULVANE_RUNTIME_FLAGS[@]}" -I "$root" \
    -c "$root/$src" -o "$obj"
  objects+=("$obj")
done
ld -m elf_i386 -r -o "$work/runtime.o" "${objects[@]}"
undefined=$(nm -u "$work/runtime.o" | awk '{print $2}' | tr '\n' ' ')
if [ "$undefined" != "RuntimeFault " ]; then
  echo "real_mode: the run-time library needs from outside: $undefined" >&2
  exit 1
fi
# The mnemonic is the third tab-separated field of objdump's lines; only
# fpu.cpp, which the program turns on once it has found a coprocessor, may
# hold x87 instructions.
x87=$(for o in "${objects[@]}"; do
  [ "$(basename "$o")" = fpu.o ] || objdump -d -m i8086 "$o"
done | awk -F'\t' '$3 ~ /^(f[a-z0-9]*|wait)( |$)/')
if [ -n "$x87" ]; then
  echo "real_mode: x87 instructions in the run-time library:" >&2
  echo "$x87" | head >&2
  exit 1
fi
echo "real_mode: $(stat -c %s "$work/runtime.o") bytes, nothing undefined but RuntimeFault"
