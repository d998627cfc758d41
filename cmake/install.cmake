# What `cmake --install` puts where, and the Debian package CPack makes of it:
# the two programs in bin/, their manual pages, the desktop entry and its
# icons. The package depends on the Debian packages of the libraries the
# programs were linked with, as dpkg-shlibdeps finds them.

include(GNUInstallDirs)

# Manual pages, with the version filled in, compressed as Debian keeps them.
find_program(NULVANE_GZIP gzip)
set(NULVANE_MAN_PAGES host/capture/nulvane-capture.1)
if(TARGET nulvane)
  list(APPEND NULVANE_MAN_PAGES host/desktop/nulvane.6)
endif()
set(NULVANE_MAN_OUTPUTS "")
foreach(page ${NULVANE_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${name})
  configure_file(${CMAKE_SOURCE_DIR}/${page} ${CMAKE_BINARY_DIR}/man/${name} @ONLY)
  set(installed ${CMAKE_BINARY_DIR}/man/${name})
  if(NULVANE_GZIP)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${name}.gz
      COMMAND ${NULVANE_GZIP} -9nkf ${CMAKE_BINARY_DIR}/man/${name}
      DEPENDS ${CMAKE_BINARY_DIR}/man/${name}
      COMMENT "Compressing the manual page ${name}")
    set(installed ${CMAKE_BINARY_DIR}/man/${name}.gz)
  endif()
  list(APPEND NULVANE_MAN_OUTPUTS ${installed})
  install(FILES ${installed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(nulvane-man-pages ALL DEPENDS ${NULVANE_MAN_OUTPUTS})

# The package's documentation as Debian keeps it: the copyright file in its
# machine-readable form (what is ours, where the font comes from and on
# which terms) and the changelog, compressed.
set(NULVANE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/nulvane)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
set(NULVANE_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog)
if(NULVANE_GZIP)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
    COMMAND ${NULVANE_GZIP} -9nkf ${CMAKE_BINARY_DIR}/doc/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
    COMMENT "Compressing the changelog")
  set(NULVANE_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog.gz)
endif()
add_custom_target(nulvane-changelog ALL DEPENDS ${NULVANE_CHANGELOG})
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${NULVANE_CHANGELOG}
  DESTINATION ${NULVANE_DOC_DIR})

install(TARGETS nulvane-capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET nulvane)
  install(TARGETS nulvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/host/desktop/nulvane.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/host/desktop/icons/nulvane-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME nulvane.png)
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nulvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Nulvane in the Real Mode")
set(CPACK_PACKAGE_CONTACT "Nulvane in the Real Mode maintainers <nulvane@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-running 320x240 VGA intro from 1996, with FM music")
set(CPACK_PACKAGE_DESCRIPTION
  "A rebuild of a 1996 DOS intro: a title, 32 scenes of text, pictures and\n\
dot-based 3D effects with plasma dissolves and ragged wipes between them,\n\
and its FM music. nulvane plays it in a window; nulvane-capture writes it\n\
to pictures, a WAV or a video.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not a game (there is nothing to play: it runs by itself, and its programs
# live in /usr/bin, not /usr/games): an audiovisual show, and a tool that
# writes it to video.
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# For nulvane-capture --video.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
include(CPack)

# The package built, unpacked into a scratch root (or, on request, installed
# on this machine) and run from there.
find_program(NULVANE_DPKG_DEB dpkg-deb)
find_program(NULVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TARGET nulvane AND NULVANE_DPKG_DEB AND NULVANE_DPKG_SHLIBDEPS)
  add_test(NAME package_deb
    COMMAND bash ${CMAKE_SOURCE_DIR}/host/desktop/tests/package.sh ${CMAKE_BINARY_DIR}
      $<IF:$<BOOL:${NULVANE_HARDENED}>,hardened,unhardened>)
  set_tests_properties(package_deb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 RUN_SERIAL ON)
endif()
