#!/usr/bin/env bash
# The DOS build's own checks against small objects made here: check-start.sh
# refuses start-up code that an 8086 or a 286 cannot run before the check for
# a 386, and check-x87.sh an x87 instruction anywhere but the coprocessor
# path, while both pass what the program really has. Each case is a piece
# of assembly and whether the check must pass it.
#   build_checks.sh WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work/runtime"
failures=0
assemble() {  # object, then the lines of assembly on standard input
  { echo '.code16'; cat; } >"$1.S"
  clang -target i386-pc-linux-gnu -m16 -march=i386 -c "$1.S" -o "$1"
}
expect() {  # pass|fail name command...
  local want=$1 name=$2 got=pass
  shift 2
  "$@" 2>"$work/err" || got=fail
  if [ "$got" != "$want" ]; then
    echo "build_checks: $name: expected the check to $want, it did $got" >&2
    cat "$work/err" >&2
    failures=$((failures + 1))
  fi
}
start_up() {  # before_286 between before_386: a .start section in three parts
  printf '.section .start, "ax"\n.globl cpu_is_286, cpu_is_386\n%s\ncpu_is_286:\n%s\ncpu_is_386:\n%s\n' \
    "$1" "$2" "$3"
}

# Start-up: 8086 code, then the 286's own (SMSW, shifts by a count), then
# anything.
start_up 'pushf; pop %ax; jmp 1f; 1:' 'smsw %ax; shl $4, %ax' 'movzx %ax, %eax; fninit' | assemble "$work/good.o"
expect pass "8086, then the 286's own, then 386 code" bash "$here/check-start.sh" "$work/good.o"
start_up 'movzx %ax, %eax' 'smsw %ax' '' | assemble "$work/386-early.o"
expect fail "a 386 instruction before cpu_is_286" bash "$here/check-start.sh" "$work/386-early.o"
start_up 'pusha' 'smsw %ax' '' | assemble "$work/186-early.o"
expect fail "an 80186 PUSHA before cpu_is_286" bash "$here/check-start.sh" "$work/186-early.o"
start_up 'shl $4, %ax' 'smsw %ax' '' | assemble "$work/186-shift.o"
expect fail "an 80186 shift by a count before cpu_is_286" bash "$here/check-start.sh" "$work/186-shift.o"
start_up 'nop' 'smsw %ax; shl $4, %ax; mov %eax, %ebx' '' | assemble "$work/32-bit-286.o"
expect fail "a 32-bit operand (66h) before cpu_is_386" bash "$here/check-start.sh" "$work/32-bit-286.o"
start_up 'nop' 'smsw %ax; je .+0x200' '' | assemble "$work/near-jump.o"
expect fail "a near conditional jump (0F 84) before cpu_is_386" bash "$here/check-start.sh" "$work/near-jump.o"
printf '.section .start, "ax"\nnop\n' | assemble "$work/no-labels.o"
expect fail "start-up without its labels" bash "$here/check-start.sh" "$work/no-labels.o"

# x87: none outside runtime/fpu.o, wherever it stands in a long listing.
{ echo '.text'; for i in $(seq 20000); do echo 'add %ax, %bx'; done; } | assemble "$work/long.o"
printf '.text\nfld1\nfstp %%st(0)\n' | assemble "$work/runtime/fpu.o"
{ echo '.text'; echo 'fildl (%bx)'; for i in $(seq 20000); do echo 'add %ax, %bx'; done; } |
  assemble "$work/x87-first.o"
expect pass "x87 code in the coprocessor path only" bash "$here/check-x87.sh" "$work/long.o" \
  "$work/runtime/fpu.o"
expect fail "an x87 instruction at the start of a long listing" bash "$here/check-x87.sh" \
  "$work/long.o" "$work/x87-first.o" "$work/runtime/fpu.o"
printf '.text\nwait\n' | assemble "$work/wait.o"
expect fail "a WAIT" bash "$here/check-x87.sh" "$work/wait.o"

[ "$failures" -eq 0 ] && echo "build_checks: all passed"
exit $((failures > 0))
