// Preloaded into a program (LD_PRELOAD) to time its pictures: at the return
// of its Nth SDL_RenderPresent (NULVANE_PROBE_PRESENT, default 1) it writes
// CLOCK_MONOTONIC in nanoseconds, one line, to the descriptor
// NULVANE_PROBE_FD; with NULVANE_PROBE_EVERY=1 it goes on with a line for
// every later present, otherwise it then stays out of the way.

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

int present_count = 0;

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

}  // namespace

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
  using Present = void (*)(SDL_Renderer*);
  static const auto real = reinterpret_cast<Present>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
  real(renderer);
  static const int from = EnvInt("NULVANE_PROBE_PRESENT", 1);
  static const bool every = EnvInt("NULVANE_PROBE_EVERY", 0) == 1;
  static int fd = EnvInt("NULVANE_PROBE_FD", -1);
  ++present_count;
  if (present_count < from || (present_count > from && !every)) return;
  if (fd < 0) return;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%lld\n",
                              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  if (write(fd, line, static_cast<size_t>(n)) == n && every) return;
  close(fd);
  fd = -1;
}
