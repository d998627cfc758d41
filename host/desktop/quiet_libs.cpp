#include "host/desktop/quiet_libs.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdlib>

namespace {

// ALSA's snd_lib_error_handler_t and libwayland's wl_log_func_t.
extern "C" void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
extern "C" void IgnoreWaylandMessage(const char*, va_list) {}

// Looks a function up in a library, loading the library for good: SDL
// opens the same one later and shares its state. Null when it is not
// installed.
void* Function(const char* library, const char* name) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  return handle ? dlsym(handle, name) : nullptr;
}

}  // namespace

void QuietSystemLibraries() {
  using SetAlsaHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
  if (auto set = reinterpret_cast<SetAlsaHandler>(
          Function("libasound.so.2", "snd_lib_error_set_handler")))
    set(IgnoreAlsaMessage);
  // Only SDL's probe for a session that is not there: in a Wayland session
  // the library's messages are about real faults and stay.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return;
  using SetWaylandHandler = void (*)(void (*)(const char*, va_list));
  if (auto set = reinterpret_cast<SetWaylandHandler>(
          Function("libwayland-client.so.0", "wl_log_set_handler_client")))
    set(IgnoreWaylandMessage);
}
