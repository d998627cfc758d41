# nulvane-music-level on what it may meet: each case its status and the
# start of its one line on standard error.
include(${CMAKE_CURRENT_LIST_DIR}/../../../tests/expect_first.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# MODULE is one silent pattern played once: a quick run to the output.
file(WRITE ${WORK}/short.hsc "not a module")

expect_first(0 "" ${TOOL} ${MODULE} ${WORK}/gain.h)
file(READ ${WORK}/gain.h gain)
if(NOT gain MATCHES "inline constexpr int32_t kMusicGainQ16 = [0-9]+;\n$")
  message(FATAL_ERROR "gain.h is not complete:\n${gain}")
endif()
expect_first(2 "usage: nulvane-music-level" ${TOOL} ${MODULE})
expect_first(1 "nulvane-music-level: cannot read ${WORK}: Is a directory" ${TOOL} ${WORK} ${WORK}/o.h)
expect_first(1 "nulvane-music-level: /dev/zero is larger than 1 MiB; not an HSC module"
  ${TOOL} /dev/zero ${WORK}/o.h)
expect_first(1 "nulvane-music-level: cannot open ${WORK}/none.hsc: No such file or directory"
  ${TOOL} ${WORK}/none.hsc ${WORK}/o.h)
expect_first(1 "nulvane-music-level: ${WORK}/short.hsc is not an HSC module"
  ${TOOL} ${WORK}/short.hsc ${WORK}/o.h)
expect_first(1 "nulvane-music-level: cannot write /dev/full: No space left on device"
  ${TOOL} ${MODULE} /dev/full)
expect_first(1 "nulvane-music-level: cannot write ${WORK}/none/o.h: No such file or directory"
  ${TOOL} ${MODULE} ${WORK}/none/o.h)

# Modules that make the player read outside its tables (the first two
# crashed it): refused before it plays them.
set(here ${CMAKE_CURRENT_LIST_DIR})
foreach(bad first_order_ends order_past_patterns instrument_past_127)
  expect_first(1 "nulvane-music-level: ${here}/${bad}.hsc is not an HSC module"
    ${TOOL} ${here}/${bad}.hsc ${WORK}/o.h)
endforeach()
