# The run-time library as the DOS program links it, relative to the
# repository's root, and the flags its sources need on top of the program's:
#   -ffreestanding     nothing of a C library around it
#   -mno-x87           doubles in software: a 386 may have no FPU
#   -fno-builtin       so that the copy loops are not made into memcpy calls
#   -ffp-contract=off  the arithmetic exactly as written, as natively
# fpu.cpp is the coprocessor path, x87 code run only once start-up has
# found a coprocessor.
set(NULVANE_RUNTIME_SOURCES
  dos/runtime/abi.cpp
  dos/runtime/integer.cpp
  dos/runtime/soft_double.cpp
  dos/runtime/math.cpp
  dos/runtime/fpu.cpp)
set(NULVANE_RUNTIME_FLAGS -ffreestanding -mno-x87 -fno-builtin -ffp-contract=off)
