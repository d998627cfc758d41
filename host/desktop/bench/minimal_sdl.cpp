// The peer the start bench measures nulvane against: the same window, the
// same renderer and the same present loop (host/desktop/screen.cpp), with no
// show behind it. A picture that changes on every page (a gradient sliding
// one pixel a page, as a dot scene changes every page) is handed to the
// window as nulvane hands it the adapter's scan-out, until SIGTERM, SIGINT
// or the window's close ends it. So the start ratio is the show's own cost
// before its title, and the CPU ratio the show's share beside presenting.

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/desktop/display_watch.h"
#include "host/desktop/screen.h"

namespace {

std::atomic<bool> stop{false};
extern "C" void OnSignal(int) { stop.store(true); }

}  // namespace

int main(int argc, char** argv) {
  constexpr char kUsage[] =
      "usage: DISPLAY=... nulvane-minimal-sdl\n"
      "Opens nulvane's window with its renderer and present loop, showing a picture\n"
      "that changes every page, for nulvane-start-bench to time nulvane against.\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (argc > 1) {
    std::fprintf(stderr, "nulvane-minimal-sdl: unexpected argument '%s'\n%s", argv[1], kUsage);
    return 2;
  }
  SDL_SetMainReady();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  CatchDisplayErrors();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  std::string error, notice;
  std::unique_ptr<Screen> screen = Screen::Open(TDesktopOptions{}, error, notice);
  if (!screen) {
    std::fprintf(stderr, "nulvane-minimal-sdl: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint32_t> picture(kPictureWidth * kPictureHeight);
  for (uint32_t page = 0; !stop.load() && !DisplayLost(); ++page) {
    for (int y = 0; y < kPictureHeight; ++y)
      for (int x = 0; x < kPictureWidth; ++x)
        picture[y * kPictureWidth + x] = ((x + page) & 255) << 16 | (y & 255) << 8 | 0x40;
    screen->ShowPicture(picture.data());
    SDL_Event event;
    while (SDL_PollEvent(&event))
      if (event.type == SDL_QUIT) stop.store(true);
  }
  screen.reset();
  SDL_Quit();
  return 0;
}
