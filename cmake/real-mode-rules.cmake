# Read by CMake after its own rules for each language of the DOS build
# (cmake/real-mode.cmake): objects end in .o.
set(CMAKE_CXX_OUTPUT_EXTENSION .o)
set(CMAKE_ASM_OUTPUT_EXTENSION .o)
