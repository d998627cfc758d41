# The sources of the show and of the software PC, relative to the
# repository's root: one list for every build of them, the native one
# (CMakeLists.txt), the web one (host/web/CMakeLists.txt) and the DOS
# program's (dos/CMakeLists.txt). The embedded assets are generated into
# each build's own generated/embedded_assets.cpp and come on top.

# The show's colours as plain data: the show loads them, the asset tools
# write their pictures in them.
set(NULVANE_PALETTE_SOURCES display/palette.cpp)

# The show's own code. It calls the platform interface (platform/) and
# links no machine: each program links the one it runs the show on.
set(NULVANE_SHOW_SOURCES
  assets/assets.cpp
  display/modex.cpp display/plane_sort.cpp display/present.cpp
  draw/frame.cpp draw/frame_ops.cpp draw/text.cpp
  gen/plasma.cpp gen/random.cpp gen/trig.cpp
  transitions/transition.cpp transitions/edge_wipe.cpp
  scenes/scene.cpp scenes/page_script.cpp scenes/sphere.cpp
  scenes/logo_wave.cpp scenes/text_burst.cpp
  show/program.cpp show/sequencer.cpp)

# What the build embeds (tools/embed turns them into generated/embedded_assets.cpp).
set(NULVANE_ASSET_SOURCES assets/font.bin assets/dot_logo.txt assets/music.hsc)
foreach(n RANGE 1 9)
  list(APPEND NULVANE_ASSET_SOURCES assets/pictures/${n}.png)
endforeach()

# The software PC, the machine of every native and web program.
set(NULVANE_PC_SOURCES
  pc/vga.cpp pc/bios_palette.cpp pc/clock.cpp pc/keyboard.cpp pc/memory.cpp pc/machine.cpp
  pc/platform.cpp)
