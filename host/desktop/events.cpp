#include "host/desktop/events.h"

#include <SDL.h>

#include <atomic>
#include <csignal>

#include "host/desktop/audio.h"
#include "host/desktop/keymap.h"
#include "host/desktop/screen.h"

namespace {

std::atomic<bool> termination_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnTerminationSignal(int) { termination_requested.store(true); }

// What closing the window or a signal puts into the buffer: Esc, the key
// a person would have pressed to leave.
void PressEscape(pc::KeystrokeBuffer& keys) { keys.Press(0x01, 0x1B); }

}  // namespace

void CatchTerminationSignals() {
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  action.sa_flags = SA_RESTART;  // a wait in progress goes on; the flag is read at the next poll
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void ServeEvents(Screen& screen, pc::KeystrokeBuffer& keys, SdlMusic& music) {
  if (termination_requested.exchange(false)) PressEscape(keys);
  bool redraw = false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        PressEscape(keys);
        break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            PressEscape(keys);
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESTORED:
            redraw = true;
            break;
        }
        break;
      case SDL_AUDIODEVICEREMOVED:
        if (!event.adevice.iscapture) music.DeviceRemoved(event.adevice.which);
        break;
      case SDL_KEYDOWN: {
        const TKeyPress press = TranslateKey(event.key.keysym.scancode, event.key.keysym.mod,
                                             event.key.repeat != 0);
        if (press.Action == KeyAction::kKeystroke) {
          keys.Press(press.Scan, press.Ascii);
        } else if (press.Action == KeyAction::kToggleFullscreen) {
          screen.ToggleFullscreen();
          redraw = false;  // already drawn at its new size
        }
        break;
      }
    }
  }
  if (redraw) screen.Redraw();
}
