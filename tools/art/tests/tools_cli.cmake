# The asset tools as people run them: each case its status and the start of
# what it prints (standard output, then standard error).
include(${CMAKE_CURRENT_LIST_DIR}/../../../tests/expect_first.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

expect_first(0 "usage: nulvane-art render" ${ART} --help)
expect_first(2 "usage: nulvane-art render" ${ART} render only-one.art)
expect_first(1 "${HOSTILE}/art-hang-edge-width.art:3: edge width must be 1-64"
  ${ART} render ${HOSTILE}/art-hang-edge-width.art ${WORK}/out.png)
expect_first(1 "/dev/zero: more than 1 MiB" ${ART} render /dev/zero ${WORK}/out.png)

expect_first(0 "usage: nulvane-font convert" ${FONT} --help)
expect_first(2 "usage: nulvane-font convert" ${FONT} bogus)
expect_first(1 "${HOSTILE}/psf2-height-overflow.psf: PSF2 glyphs of 1073741824x268435456"
  ${FONT} convert ${HOSTILE}/psf2-height-overflow.psf ${WORK}/font.bin)
expect_first(1 "/dev/zero: more than 4 MiB" ${FONT} convert /dev/zero ${WORK}/font.bin)
expect_first(1 "/dev/zero: is more than 4096 bytes" ${FONT} check /dev/zero)
expect_first(1 "/dev/full: cannot write (No space left on device)" ${FONT} sheet ${ASSETS}/font.bin /dev/full)

# The embedding step on a copy of the assets with one picture replaced.
expect_first(0 "usage: nulvane-embed ASSET_DIR OUTPUT.cpp" ${EMBED} --help)
expect_first(2 "usage: nulvane-embed ASSET_DIR OUTPUT.cpp" ${EMBED} ${WORK})
file(COPY ${ASSETS}/ DESTINATION ${WORK}/assets)
expect_first(0 "" ${EMBED} ${WORK}/assets ${WORK}/embedded.cpp)
expect_first(1 "nulvane-embed: /dev/full: cannot write" ${EMBED} ${WORK}/assets /dev/full)
foreach(png png-100000x30000-3GB-alloc png-1e6x1e6-badalloc-asan-abort png-chunk-len-2G-2GB-rss)
  file(COPY_FILE ${HOSTILE}/${png}.png ${WORK}/assets/pictures/1.png)
  expect_first(1 "nulvane-embed: ${WORK}/assets/pictures/1.png: " ${EMBED} ${WORK}/assets ${WORK}/e.cpp)
endforeach()
