#include "host/desktop/events.h"

#include <SDL.h>

#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "host/desktop/audio.h"
#include "host/desktop/display_watch.h"
#include "host/desktop/keymap.h"
#include "host/desktop/screen.h"
#include "host/desktop/screenshot.h"

namespace {

std::atomic<bool> termination_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// When the main thread entered the display call it is in (steady clock,
// nanoseconds), 0 outside one.
std::atomic<int64_t> display_call_since{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "the watcher reads it without a lock");
sem_t termination_posted;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

extern "C" void OnTerminationSignal(int) {
  termination_requested.store(true);
  sem_post(&termination_posted);  // async-signal-safe
}

// Woken by a termination signal: while the show is free to poll, it takes
// the signal at its next poll; if the main thread is stuck in a display
// call, nothing it could do reaches the poll, so the process ends here.
void WatchForAStuckDisplay() {
  while (sem_wait(&termination_posted) != 0 && errno == EINTR) {
  }
  const int64_t signalled = NowNs();
  const int64_t patience = int64_t{kDisplayPatienceMs} * 1000000;
  for (;;) {
    const int64_t since = display_call_since.load();
    const int64_t now = NowNs();
    if (since != 0 && now - std::max(since, signalled) >= patience) {
      static const char kLine[] =
          "nulvane: the display does not answer; the show ends without it\n";
      [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
      ::_exit(1);
    }
    // Outside a display call the show gets to its poll; the watch goes on
    // until the process ends, in case shut-down meets the display.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// What closing the window or a signal puts into the buffer: Esc, the key
// a person would have pressed to leave.
void PressEscape(pc::KeystrokeBuffer& keys) { keys.Press(0x01, 0x1B); }

void TakeScreenshot(const Screen& screen, const pc::Vga& vga) {
  // The page the CRTC shows now is the one last flipped to: the show draws
  // only into the other pages.
  std::array<uint8_t, kPictureWidth * kPictureHeight> indices;
  // One palette index per pixel, 320 x 240 = 76800 bytes; the DAC passed to SaveScreenshot below
  // supplies the colours.
  vga.ScanOut(indices.data());
  const std::string folder = ScreenshotFolder();
  const TScreenshot shot = SaveScreenshot(folder, indices.data(), vga.Dac(), screen.PictureScale());
  if (!shot.Saved)
    std::fprintf(stderr, "nulvane: %s\n", shot.Error.c_str());
  else if (shot.Scaled.empty())
    std::fprintf(stderr, "nulvane: screenshot saved as %s\n", shot.Picture.c_str());
  else
    std::fprintf(stderr, "nulvane: screenshot saved as %s and %s\n", shot.Picture.c_str(),
                 shot.Scaled.c_str());
}

}  // namespace

DisplayCall::DisplayCall() { display_call_since.store(NowNs()); }
DisplayCall::~DisplayCall() { display_call_since.store(0); }

void CatchTerminationSignals() {
  sem_init(&termination_posted, 0, 0);
  std::thread(WatchForAStuckDisplay).detach();
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  action.sa_flags = SA_RESTART;  // a wait in progress goes on; the flag is read at the next poll
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

void ServeEvents(Screen& screen, pc::KeystrokeBuffer& keys, SdlMusic& music, const pc::Vga& vga) {
  // Reading and clearing in one step means a signal landing in between is not lost; several
  // signals before one poll give one Esc. This stands before the Abandoned check so that a signal
  // still works once the screen is given up.
  if (termination_requested.exchange(false)) PressEscape(keys);
  if (screen.Abandoned()) return;
  bool redraw = false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        // Closing the last window normally makes SDL send SDL_QUIT after the close event, so one
        // click can press Esc twice.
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
            // Only noted here, so that a burst of resize events costs one redraw after the loop.
            redraw = true;
            break;
        }
        break;
      case SDL_SYSWMEVENT:
        NoteWindowSystemEvent(event.syswm.msg);
        break;
      case SDL_AUDIODEVICEREMOVED:
        // For a removal, `which` is the id of an opened device, not a list index; recording
        // devices are ignored.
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
        } else if (press.Action == KeyAction::kScreenshot) {
          TakeScreenshot(screen, vga);
        }
        break;
      }
    }
  }
  // The flag may have been raised by an Xlib handler during polling or by NoteWindowSystemEvent,
  // hence the test after the loop. It never clears, so Abandon and the early return above keep the
  // message from repeating at each poll.
  if (DisplayLost()) {
    std::fprintf(stderr, "nulvane: the display went away (%s); the show ends\n",
                 DisplayLostReason());
    screen.Abandon();
    PressEscape(keys);
    return;
  }
  if (redraw) screen.Redraw();
}
