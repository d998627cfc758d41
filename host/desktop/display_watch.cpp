#include "host/desktop/display_watch.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Xlib's handlers are plain functions with no user data: the watched
// window lives here. Only the main thread talks to X.
Display* watched_display = nullptr;
Window watched_window = 0;
const char* lost_reason = nullptr;

void Lose(const char* reason) {
  if (!lost_reason) lost_reason = reason;
}

// A request that failed. The ones about our window mean it is gone; any
// other is not worth ending the show for, nor a dump on the terminal.
int OnXError(Display*, XErrorEvent* error) {
  if (watched_window && error->resourceid == watched_window &&
      (error->error_code == BadWindow || error->error_code == BadDrawable))
    Lose("the window was destroyed");
  return 0;
}

// The connection is broken: the client was killed or the server is gone.
// Returning from the exit handler leaves the connection marked dead, so
// that later Xlib calls on it return at once instead of exiting.
int OnXIoError(Display*) {
  Lose("the connection to the X server was lost");
  if (!watched_display) {
    // Still setting up (SDL connecting, GL probed, the window on its
    // way): Xlib ends the process when this returns, with no show to shut
    // down and nothing on standard output yet.
    std::fprintf(stderr, "nulvane: the display went away (%s)\n", lost_reason);
    std::_Exit(1);
  }
  return 0;
}
void OnXIoExit(Display*, void*) { Lose("the connection to the X server was lost"); }

}  // namespace

void CatchDisplayErrors() {
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXIoError);
}

void WatchDisplay(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  watched_display = info.info.x11.display;
  watched_window = info.info.x11.window;
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXIoError);
  XSetIOErrorExitHandler(watched_display, OnXIoExit, nullptr);
  // Destruction of the window arrives as DestroyNotify, which SDL passes
  // on only as a window-system event.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void NoteWindowSystemEvent(const SDL_SysWMmsg* message) {
  if (!message || message->subsystem != SDL_SYSWM_X11 || !watched_window) return;
  const XEvent& event = message->msg.x11.event;
  if (event.type == DestroyNotify && event.xdestroywindow.window == watched_window)
    Lose("the window was destroyed");
}

bool DisplayLost() { return lost_reason != nullptr; }
const char* DisplayLostReason() { return lost_reason ? lost_reason : ""; }
