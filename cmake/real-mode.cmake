# The toolchain of the DOS program: clang for an i386 in real mode (16-bit
# code with 32-bit operands), GNU ld for the flat image behind our own MZ
# header. With it, the root CMakeLists.txt builds dos/ alone:
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/real-mode.cmake \
#     -DNULVANE_EMBED=build/nulvane-embed
# (scripts/build-dos.sh does that, with the native nulvane-embed first).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
find_program(CMAKE_CXX_COMPILER NAMES clang++ clang++-14 REQUIRED)
find_program(CMAKE_ASM_COMPILER NAMES clang clang-14 REQUIRED)
set(CMAKE_CXX_COMPILER_TARGET i386-pc-linux-gnu)
set(CMAKE_ASM_COMPILER_TARGET i386-pc-linux-gnu)
set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
# Nothing to link or run while CMake looks at the compiler: the program has
# no C library, and its link is our own (dos/CMakeLists.txt).
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(NULVANE_REAL_MODE ON CACHE BOOL "Build the DOS program (dos/) for real mode" FORCE)
# Objects named present.o, as on Unix, not present.obj: link.ld places a
# few objects by name.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/real-mode-rules.cmake)
