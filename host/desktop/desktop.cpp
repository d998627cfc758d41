#include "host/desktop/desktop.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include "assets/assets.h"
#include "host/desktop/audio.h"
#include "host/desktop/display_watch.h"
#include "host/desktop/events.h"
#include "host/desktop/quiet_libs.h"
#include "host/fm/music_gain.h"
#include "host/desktop/screen.h"
#include "pc/machine.h"
#include "show/program.h"

namespace {

// Where SDL would show the picture to no one: its offscreen and dummy
// drivers, which it falls back to when no display can be found.
bool IsInvisibleDriver(const char* driver) {
  const std::string_view name = driver ? driver : "";
  return name == "offscreen" || name == "dummy";
}

// The way forward for someone without a display, at the end of the line
// that says so.
constexpr char kWithoutADisplay[] =
    "; nulvane-capture writes the show to pictures and sound files instead";

bool UserChoseVideoDriver() {
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  return chosen && *chosen;
}

}  // namespace

int RunDesktop(const TDesktopOptions& options) {
  SDL_SetMainReady();
  // Signals are ours: they end the show through its shut-down, not SDL's.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, kWindowTitle);
  SDL_SetHint(SDL_HINT_APP_NAME, kWindowTitle);
  CatchTerminationSignals();
  QuietSystemLibraries();
  CatchDisplayErrors();

  std::optional<DisplayCall> opening(std::in_place);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "nulvane: no display to show the intro on (%s)%s\n", SDL_GetError(),
                 kWithoutADisplay);
    return kExitNoDisplay;
  }
  if (!UserChoseVideoDriver() && IsInvisibleDriver(SDL_GetCurrentVideoDriver())) {
    std::fprintf(stderr,
                 "nulvane: no display to show the intro on (neither DISPLAY nor "
                 "WAYLAND_DISPLAY leads to one)%s\n",
                 kWithoutADisplay);
    SDL_Quit();
    return kExitNoDisplay;
  }
  std::string error, notice;
  std::unique_ptr<Screen> screen = Screen::Open(options, error, notice);
  if (!screen) {
    std::fprintf(stderr, "nulvane: %s\n", error.c_str());
    SDL_Quit();
    return kExitNoDisplay;
  }
  opening.reset();
  if (!notice.empty()) std::fprintf(stderr, "nulvane: %s\n", notice.c_str());

  int status = 0;
  {
    pc::Machine machine;
    pc::MonotonicClock clock;
    SdlMusic music(kMusicModuleBytes, kMusicGainQ16);
    if (!options.Sound) music.Disable();
    pc::StdoutConsole console;
    machine.clock = &clock;
    machine.music = &music;
    machine.console = &console;
    machine.time_of_day = pc::TimeOfDayTicks();

    machine.vga.SetFlipListener([&] {
      DisplayCall call;
      screen->Show(machine.vga);
    });
    machine.service_interrupts = [&] {
      DisplayCall call;
      ServeEvents(*screen, machine.keyboard, music, machine.vga);
    };

    pc::MachineScope scope(machine);
    status = RunProgram();
  }
  DisplayCall closing;
  // Gone after the show's last poll: said here instead.
  const bool lost = DisplayLost();
  if (lost && !screen->Abandoned()) {
    std::fprintf(stderr, "nulvane: the display went away (%s)\n", DisplayLostReason());
    screen->Abandon();
  }
  screen.reset();
  // Taking video down talks to the display; on a dead connection there
  // is no one to talk to, and the process ends anyway.
  if (lost)
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  else
    SDL_Quit();
  return lost && status == 0 ? kExitNoDisplay : status;
}
