#pragma once
// Some system libraries that SDL loads print their own diagnostics on
// standard error while SDL merely probes them: ALSA eight lines when there
// is no sound card, libwayland one when there is no Wayland session. SDL
// reports the same failures through SDL_GetError, which the program turns
// into one line of its own, so these are sent nowhere.

// Call before SDL's first video or audio initialisation.
void QuietSystemLibraries();
