// The smallest SDL program that shows a picture, to compare the desktop
// program's start with: a window of the same size, SDL's default renderer
// with vsync, one cleared and presented frame, then waiting to be ended.

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  constexpr char kUsage[] =
      "usage: DISPLAY=... nulvane-minimal-sdl\n"
      "Opens the window nulvane-start-bench times nulvane's start against.\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (argc > 1) {
    std::fprintf(stderr, "nulvane-minimal-sdl: unexpected argument '%s'\n%s", argv[1], kUsage);
    return 2;
  }
  SDL_SetMainReady();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("minimal", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        1280, 960, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
  if (!renderer) return 1;
  SDL_SetRenderDrawColor(renderer, 40, 80, 160, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  for (;;) {
    SDL_Event event;
    if (SDL_WaitEvent(&event) && event.type == SDL_QUIT) break;
  }
  SDL_Quit();
  return 0;
}
