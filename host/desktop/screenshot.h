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

#include <string_view>

// Where screenshots go: `pictures_env` ($XDG_PICTURES_DIR) when set; else
// the Pictures folder that user-dirs.dirs names, in `config_home`
// ($XDG_CONFIG_HOME) or else `home`/.config; else the current folder. Null
// stands for an unset variable.
std::string ScreenshotFolder(const char* pictures_env, const char* config_home, const char* home);
// The same from the process's environment.
std::string ScreenshotFolder();

// XDG_PICTURES_DIR as a user-dirs.dirs file sets it (the last line that
// does): a double-quoted "$HOME/Pictures" or "/absolute/path", backslash
// escaping the next character. Empty where the file names none, or names
// it relative to an unknown `home`.
std::string PicturesDirFromUserDirs(std::string_view text, std::string_view home);

// `indices`: 320x240 palette indices, rows top to bottom. `scale`: the
// window's whole-number scale, 1 for the picture alone.
TScreenshot SaveScreenshot(const std::string& folder, const uint8_t* indices,
                           const TPalette6& palette, int scale);
