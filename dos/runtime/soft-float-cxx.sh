#!/usr/bin/env bash
# The DOS build's compiler launcher: runs `COMPILER FLAGS... -o OBJ -c SRC`
# as if with -mno-x87 added. Clang 14 will not parse libstdc++'s headers
# under -mno-x87 (they declare long double functions), so this compiles to
# LLVM IR with the x87 allowed, takes it away from every function, and
# compiles the IR: the same code as -mno-x87 would give, the doubles passed
# and returned in integer registers and every floating-point step a call
# into the run-time library. A long double really used still fails, in the
# code generator. The dependency file comes from the first step, which
# reads the headers.
set -euo pipefail
args=() second=() obj='' src=''
while [ $# -gt 0 ]; do
  case $1 in
    -o) obj=$2; shift 2 ;;
    -c) src=$2; shift 2 ;;
    -MD) args+=("$1"); shift ;;
    -MT|-MF) args+=("$1" "$2"); shift 2 ;;
    *) args+=("$1"); second+=("$1"); shift ;;
  esac
done
if [ -z "$obj" ] || [ -z "$src" ]; then
  echo "soft-float-cxx: expected '-o OBJECT -c SOURCE' among: ${args[*]}" >&2
  exit 2
fi
"${args[@]}" -S -emit-llvm "$src" -o "$obj.ll"
sed -i 's/"target-features"="\([^"]*\)+x87\([^"]*\)"/"target-features"="\1-x87\2"/' "$obj.ll"
"${second[@]}" -Wno-unused-command-line-argument -Wno-override-module -c "$obj.ll" -o "$obj"
rm -f "$obj.ll"
