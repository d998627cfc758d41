#pragma once
// The display going away under the show: the window destroyed by another
// client, the connection to the X server killed or the server gone. Xlib's
// own answer to each is a dump of the failed request and exit(1) in the
// middle of a frame; here each only raises a flag, and the next poll of
// the show turns it into the normal shut-down (text mode, the music
// stopped, the two closing lines), after one line on standard error.

#include <SDL.h>

// Installs Xlib's error handlers: call it before anything that can reach
// an X server (SDL's start-up connects). Until WatchDisplay has a window
// to watch, a connection that breaks ends the program at once with one
// line of its own and status 1, since nothing of the show has run yet.
void CatchDisplayErrors();

// Installs the watch on the window's X connection. Does nothing on any
// other kind of display.
void WatchDisplay(SDL_Window* window);

// A window-system event from SDL: notes the window's destruction.
void NoteWindowSystemEvent(const SDL_SysWMmsg* message);

// Whether the display has gone, and why ("the window was destroyed").
bool DisplayLost();
const char* DisplayLostReason();
