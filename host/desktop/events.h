#pragma once
// Everything that reaches the program from outside between two polls of
// the show: window and key events from SDL, and termination signals.

#include "pc/keyboard.h"
#include "pc/vga.h"

class Screen;
class SdlMusic;

// Catches SIGINT, SIGTERM and SIGHUP. The handler only raises a flag; the next
// ServeEvents turns it into a keystroke, so a signal ends the show through
// its normal shut-down. A display that does not answer (a stopped X server)
// would keep the show from its next poll for ever: a signal that finds the
// program inside a DisplayCall for longer than kDisplayPatienceMs ends the
// process at once, with one line on standard error and status 1.
void CatchTerminationSignals();

inline constexpr int kDisplayPatienceMs = 600;

// Marks a stretch of the main thread that talks to the display (presenting
// a page, taking its events, opening or closing the window).
class DisplayCall {
 public:
  DisplayCall();
  ~DisplayCall();
  DisplayCall(const DisplayCall&) = delete;
  DisplayCall& operator=(const DisplayCall&) = delete;
};

// Empties SDL's event queue: key presses become keystrokes (or the host's
// own keys: fullscreen, a screenshot of `vga`'s page on screen), closing
// the window becomes a keystroke, an uncovered or resized window is drawn
// again, a sound device that went away is let go. A display that went away
// ends the show like a keystroke, after one line on standard error.
void ServeEvents(Screen& screen, pc::KeystrokeBuffer& keys, SdlMusic& music, const pc::Vga& vga);
