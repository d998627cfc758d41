# For the command-line tests run with cmake -P:
# expect_first(STATUS TEXT COMMAND...): the command exits with STATUS and
# what it prints (standard output, then standard error) starts with TEXT.
function(expect_first want_status want_text)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT 60)
  if(NOT status STREQUAL want_status)
    message(FATAL_ERROR "${ARGN}: status ${status}, wanted ${want_status}\n${out}${err}")
  endif()
  string(FIND "${out}${err}" "${want_text}" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${ARGN}: wanted '${want_text}' first, got:\n${out}${err}")
  endif()
endfunction()
