# nulvane-soak's command line: each case its status and the start of its
# first line (standard output, then standard error); the arguments are
# separated by '~'.
include(${CMAKE_CURRENT_LIST_DIR}/expect_first.cmake)

set(cases
  "0|usage: nulvane-soak [--shows N] [--seed S]|--help"
  "0|usage: nulvane-soak|-h"
  "0|shows 0 (0 ended by a key)|--shows~0"
  "0|shows 0 (0 ended by a key)|--shows=0~--seed=7"
  "2|nulvane-soak: --shows wants a whole number of shows (0 to 1000000), not 'abc'|--shows~abc"
  "2|nulvane-soak: --shows wants a whole number of shows (0 to 1000000), not '3abc'|--shows~3abc"
  "2|nulvane-soak: --shows wants a whole number of shows (0 to 1000000), not '1e3'|--shows~1e3"
  "2|nulvane-soak: --shows wants a whole number of shows (0 to 1000000), not '-1'|--shows~-1"
  "2|nulvane-soak: --seed wants a whole number (0 to 4294967295), not '4294967296'|--seed~4294967296"
  "2|nulvane-soak: missing value after --shows|--shows"
  "2|nulvane-soak: unknown option '--bogus'|--bogus~1"
  "2|nulvane-soak: unknown option 'extra'|extra"
  "2|nulvane-soak: --fault wants margin, blend, wipe or mask, not 'sky'|--fault~sky")
foreach(c IN LISTS cases)
  string(REPLACE "~" "|" c "${c}")
  string(REPLACE "|" ";" parts "${c}")
  list(POP_FRONT parts want_status want_text)
  expect_first(${want_status} "${want_text}" ${SOAK} ${parts})
endforeach()

# A fault in what the checks see is reported frame after frame, and the show
# still runs on its clock to its end: the figures are those of a sound run
# but for the violations, and the status is 1. (A check that stopped the
# clock on its first finding once turned this into a show without end; the
# time limit below makes that a failure, not a hang.)
execute_process(COMMAND ${SOAK} --shows 1 RESULT_VARIABLE status OUTPUT_VARIABLE sound
  ERROR_VARIABLE err TIMEOUT 60)
if(NOT status EQUAL 0 OR NOT sound MATCHES "violations 0\n$")
  message(FATAL_ERROR "nulvane-soak --shows 1: status ${status}\n${sound}${err}")
endif()
foreach(c "margin|a margin is not black" "blend|a blended pixel from neither scene"
    "wipe|a wipe row is not one run" "mask|a dissolve mask byte out of 65-190")
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 fault)
  list(GET c 1 what)
  execute_process(COMMAND ${SOAK} --shows 1 --fault ${fault} RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  string(REGEX REPLACE "violations [0-9]+\n$" "" figures "${out}")
  string(REGEX REPLACE "violations 0\n$" "" want "${sound}")
  if(NOT status EQUAL 1 OR NOT figures STREQUAL want OR out MATCHES "violations 0\n$"
      OR NOT err MATCHES "^show 0 frame [0-9]+: ${what}\n")
    message(FATAL_ERROR "--fault ${fault}: status ${status}, wanted 1 and the sound run's figures "
      "(${want}) with violations, and '${what}' first\n${out}${err}")
  endif()
endforeach()
