# Compiles the player for real mode as the DOS program does and fails if the
# object needs any symbol from outside (a libc call, a helper routine).
execute_process(
  COMMAND ${CLANGXX} -std=c++20 -target i386-pc-linux-gnu -m16 -march=i386 -ffreestanding
    -fno-exceptions -fno-rtti -fno-pic -Os -Wall -Wextra -Werror -I${ROOT} -c ${SOURCE} -o ${OUT}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the player does not compile for real mode:\n${errors}")
endif()
execute_process(COMMAND ${NM} -u ${OUT} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${OUT}")
endif()
if(NOT undefined STREQUAL "")
  message(FATAL_ERROR "the real-mode player needs symbols from outside:\n${undefined}")
endif()
