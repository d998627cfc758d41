# For the DOS build (scripts/build-dos.sh sources this file): the run-time
# library's sources, relative to the repository's root, and the flags they
# need on top of the program's own real-mode flags.
#   -mno-x87           doubles in software: a 386 may have no FPU
#   -fno-builtin       so that the copy loops are not made into memcpy calls
#   -ffp-contract=off  the arithmetic exactly as written, as natively
NULVANE_RUNTIME_SOURCES=(
  dos/runtime/abi.cpp
  dos/runtime/integer.cpp
  dos/runtime/soft_double.cpp
  dos/runtime/math.cpp
)
NULVANE_RUNTIME_FLAGS=(-mno-x87 -fno-builtin -ffp-contract=off)

# runtime_compile_soft_float SRC OBJ FLAGS...: compiles SRC as with
# `clang++ FLAGS -mno-x87 -c SRC -o OBJ`. Clang 14 will not parse libstdc++'s
# headers under -mno-x87 (they declare long double functions), so this
# compiles to LLVM IR with the x87 allowed, takes it away from every
# function, and compiles the IR: the same code as -mno-x87 would give, the
# doubles passed and returned in integer registers and every floating-point
# step a call into this library. A long double really used still fails,
# in the code generator.
runtime_compile_soft_float() {
  local src=$1 obj=$2
  shift 2
  clang++ "$@" -S -emit-llvm "$src" -o "$obj.ll"
  sed -i 's/"target-features"="\([^"]*\)+x87\([^"]*\)"/"target-features"="\1-x87\2"/' "$obj.ll"
  clang++ "$@" -Wno-unused-command-line-argument -Wno-override-module -c "$obj.ll" -o "$obj"
  rm -f "$obj.ll"
}
