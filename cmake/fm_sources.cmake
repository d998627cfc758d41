# AdPlug and libbinio from their unpacked Debian source trees (fetched by
# scripts/fetch-fm-sources.sh), for the builds that compile the music player
# themselves: the web version and the fuzzers.

# nulvane_fm_tree(SOURCES NAME VAR): the NAME tree under SOURCES: the one
# the fetch's stamp (SOURCES/NAME.stamp) names, so that other trees a user
# keeps beside it do not matter; in a folder unpacked by hand, the one
# NAME-* tree there.
function(nulvane_fm_tree sources name var)
  set(tree "")
  if(EXISTS ${sources}/${name}.stamp)
    file(STRINGS ${sources}/${name}.stamp stamp LIMIT_COUNT 1)
    if(stamp MATCHES "^[0-9a-f]+ (${name}-[0-9][^/ ]*)$" AND IS_DIRECTORY ${sources}/${CMAKE_MATCH_1})
      set(tree ${sources}/${CMAKE_MATCH_1})
    endif()
  endif()
  if(NOT tree)
    file(GLOB tree LIST_DIRECTORIES true ${sources}/${name}-[0-9]*)
    list(LENGTH tree trees)
    if(NOT trees EQUAL 1)
      message(FATAL_ERROR "not one ${name} tree under ${sources}")
    endif()
  endif()
  set(${var} ${tree} PARENT_SCOPE)
endfunction()

# nulvane_fm_trees(SOURCES ADPLUG_VAR BINIO_VAR): the adplug and the
# libbinio tree under SOURCES.
function(nulvane_fm_trees sources adplug_var binio_var)
  nulvane_fm_tree(${sources} adplug adplug)
  nulvane_fm_tree(${sources} libbinio binio)
  set(${adplug_var} ${adplug} PARENT_SCOPE)
  set(${binio_var} ${binio} PARENT_SCOPE)
endfunction()

# nulvane_fm_include(ADPLUG BINIO INCLUDE): INCLUDE/adplug for AdPlug's
# headers, and INCLUDE/binio/binio.h made from its template with the
# configuration Debian builds it with.
function(nulvane_fm_include adplug binio include)
  file(MAKE_DIRECTORY ${include})
  file(CREATE_LINK ${adplug}/src ${include}/adplug SYMBOLIC)
  file(READ ${binio}/src/binio.h.in binio_h)
  foreach(pair "ENABLE_STRING;1" "ENABLE_IOSTREAM;1" "ISO_STDLIB;1" "WITH_MATH;1"
               "TYPE_INT;long long" "TYPE_FLOAT;long double")
    list(GET pair 0 key)
    list(GET pair 1 value)
    string(REPLACE "@${key}@" "${value}" binio_h "${binio_h}")
  endforeach()
  file(WRITE ${include}/binio.h.new "${binio_h}")
  configure_file(${include}/binio.h.new ${include}/binio/binio.h COPYONLY)
endfunction()
