#include "host/desktop/desktop.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "assets/assets.h"
#include "host/desktop/audio.h"
#include "host/desktop/events.h"
#include "host/fm/music_gain.h"
#include "host/desktop/screen.h"
#include "pc/machine.h"
#include "show/program.h"

int RunDesktop() {
  SDL_SetMainReady();
  // Signals are ours: they end the show through its shut-down, not SDL's.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, kWindowTitle);
  SDL_SetHint(SDL_HINT_APP_NAME, kWindowTitle);
  CatchTerminationSignals();

  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "nulvane: no display to show the intro on (%s)\n", SDL_GetError());
    return 1;
  }
  std::string error;
  std::unique_ptr<Screen> screen =
      Screen::Open(ScaleModeFromSetting(std::getenv("NULVANE_SCALE")), error);
  if (!screen) {
    std::fprintf(stderr, "nulvane: %s\n", error.c_str());
    SDL_Quit();
    return 1;
  }

  int status = 0;
  {
    pc::Machine machine;
    pc::MonotonicClock clock;
    SdlMusic music(kMusicModuleBytes, kMusicGainQ16);
    pc::StdoutConsole console;
    machine.clock = &clock;
    machine.music = &music;
    machine.console = &console;
    machine.time_of_day = pc::TimeOfDayTicks();

    machine.vga.SetFlipListener([&] { screen->Show(machine.vga); });
    machine.service_interrupts = [&] { ServeEvents(*screen, machine.keyboard, music); };

    pc::MachineScope scope(machine);
    status = RunProgram();
  }
  screen.reset();
  SDL_Quit();
  return status;
}
