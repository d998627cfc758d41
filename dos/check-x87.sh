#!/usr/bin/env bash
# The DOS build's check of its objects (all of them, as arguments): no x87
# instruction outside the run-time library's coprocessor path
# (dos/runtime/fpu.cpp), which runs only once start-up has found an x87:
# the program runs on a 386 without one. (The listing is taken whole before
# it is searched: under pipefail, grep -q stopping early would fail objdump
# and hide a match.)
set -euo pipefail
checked=()
for o in "$@"; do [[ $o == */runtime/fpu.o ]] || checked+=("$o"); done
listing=$(objdump -d -M i8086 "${checked[@]}")
if grep -qE $'\t''f(ld|st|add|mul|div|sub|n?init|n?stcw|ldcw|ist|ild|sqrt|sin|cos|wait|com|ucom)' <<<"$listing"; then
  echo "build-dos: x87 instructions outside the coprocessor path" >&2
  exit 1
fi
