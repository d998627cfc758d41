#include "host/desktop/gl_probe.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

bool SoftwareGlAsked() {
  const char* always = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  return always && *always && std::string_view(always) != "0";
}

// A DRM device (Mesa's drivers, render node or card) or NVIDIA's own.
bool HasGpuDevice() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") || name.starts_with("card")) return true;
  }
  return std::filesystem::exists("/dev/nvidiactl", error);
}

// Direct rendering goes through DRI3 or DRI2 with Mesa, NV-GLX with
// NVIDIA's driver; a server with none of them leaves GLX to software.
bool ServerOffersDirectRendering(Display* display) {
  int opcode, event, error;
  for (const char* name : {"DRI3", "DRI2", "NV-GLX"})
    if (XQueryExtension(display, name, &opcode, &event, &error)) return true;
  return false;
}

}  // namespace

bool GlIsSoftwareOnly(SDL_Window* window) {
  if (SoftwareGlAsked()) return true;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  if (!HasGpuDevice()) return true;
  return !ServerOffersDirectRendering(info.info.x11.display);
}
