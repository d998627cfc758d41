# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all): checked string and memory functions, stack protection,
# read-only relocations bound at start-up. Not with the sanitizers, which
# instrument the same functions their own way, and not without
# optimisation, which checked functions need.
option(NULVANE_HARDENING "Build with Debian's hardening flags" ON)
set(NULVANE_HARDENED OFF)
if(NULVANE_HARDENING AND NOT NULVANE_SANITIZE AND NOT NULVANE_SANITIZE_THREAD AND NOT NULVANE_FUZZ
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  include(CheckCXXCompilerFlag)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong
    -Wformat -Werror=format-security)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "NULVANE_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  set(NULVANE_HARDENED ON)
endif()
