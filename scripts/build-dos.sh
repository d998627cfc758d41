#!/usr/bin/env bash
# Builds the DOS program, build-dos/NULVANE.EXE, and beside it the test
# builds NVTEST.EXE (the show on a virtual clock that dumps pages), NVBENCH.EXE
# (the show on its own clock counting pages a second) and the tests' tools
# HOLD.COM, OFF.COM, DROP.COM and NOFPU.COM: the CMake project configured
# for real mode (cmake/real-mode.cmake; the build itself, which says what
# each tool does, is dos/CMakeLists.txt).
# The assets are embedded by the native nulvane-embed, built in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${NULVANE_JOBS:-6}
if [ ! -x build/nulvane-embed ] || [ -n "$(find assets tools/embed -newer build/nulvane-embed -print -quit)" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "$jobs" --target nulvane-embed >/dev/null
fi
# (CMake reads the toolchain file on the first configure only.)
cmake -S . -B build-dos --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/real-mode.cmake \
  -DNULVANE_EMBED="$PWD/build/nulvane-embed" >/dev/null
cmake --build build-dos -j "$jobs" >/dev/null
