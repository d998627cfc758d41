#pragma once
// Screenshots: the page on screen as the show drew it, an exact 320x240
// indexed PNG in the palette of the moment, and beside it the same picture
// at the window's whole-number scale (pixels repeated, never smoothed).
//
// Files are named nulvane-0001.png and nulvane-0001-3x.png, taking the
// first number for which neither name exists; both are created exclusively,
// so that no file is ever overwritten, even by another instance saving at
// the same moment.

#include <cstdint>
#include <string>

#include "display/palette.h"

struct TScreenshot {
  bool Saved = false;
  std::string Picture, Scaled;  // the paths; Scaled is empty at scale 1
  std::string Error;            // why nothing was saved
};

// Where screenshots go: $XDG_PICTURES_DIR, or the current folder when that
// is not set.
std::string ScreenshotFolder();

// `indices`: 320x240 palette indices, rows top to bottom. `scale`: the
// window's whole-number scale, 1 for the picture alone.
TScreenshot SaveScreenshot(const std::string& folder, const uint8_t* indices,
                           const TPalette6& palette, int scale);
