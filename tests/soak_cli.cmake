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
  "2|nulvane-soak: unknown option 'extra'|extra")
foreach(c IN LISTS cases)
  string(REPLACE "~" "|" c "${c}")
  string(REPLACE "|" ";" parts "${c}")
  list(POP_FRONT parts want_status want_text)
  expect_first(${want_status} "${want_text}" ${SOAK} ${parts})
endforeach()
