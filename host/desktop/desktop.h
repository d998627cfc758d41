#pragma once
// The desktop program: the show on the PC stand-in, seen in an SDL window,
// heard through an SDL sound device, ended by a key, by closing the window
// or by SIGINT, SIGTERM or SIGHUP. Returns the exit status: the show's own,
// or kExitNoDisplay when there is no display or it went away.

#include "host/desktop/options.h"

int RunDesktop(const TDesktopOptions& options);
