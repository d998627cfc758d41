# AdPlug and libbinio from their unpacked Debian source trees (fetched by
# scripts/fetch-fm-sources.sh), for the builds that compile the music player
# themselves: the web version and the fuzzers.

# nulvane_fm_trees(SOURCES ADPLUG_VAR BINIO_VAR): the one adplug-* and the
# one libbinio-* tree under SOURCES.
function(nulvane_fm_trees sources adplug_var binio_var)
  file(GLOB adplug LIST_DIRECTORIES true ${sources}/adplug-[0-9]*)
  file(GLOB binio LIST_DIRECTORIES true ${sources}/libbinio-[0-9]*)
  list(LENGTH adplug adplug_trees)
  list(LENGTH binio binio_trees)
  if(NOT adplug_trees EQUAL 1 OR NOT binio_trees EQUAL 1)
    message(FATAL_ERROR "not one adplug and one libbinio tree under ${sources}")
  endif()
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
