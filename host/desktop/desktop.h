#pragma once
// The desktop program: the show on the PC stand-in, seen in an SDL window,
// heard through an SDL sound device, ended by a key, by closing the window
// or by SIGINT/SIGTERM. Returns the exit status: the show's own, or 1
// when there is no display.

int RunDesktop();
