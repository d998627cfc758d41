#pragma once
// The desktop program's command line and environment: what the user asked
// for, or what is wrong with what was given. Plain logic, no SDL calls.

#include <string>
#include <string_view>
#include <vector>

#include "host/desktop/layout.h"

struct TDesktopOptions {
  bool Fullscreen = false;
  // The first window as a multiple of 320x240; 0 for the largest that fits
  // the desktop (up to kMaxWindowScale). A multiple larger than the desktop
  // is brought down to the largest that fits.
  int WindowScale = 0;
  ScaleMode Mode = ScaleMode::kInteger;
  bool Sound = true;
};

enum class DesktopAction {
  kRun,
  kHelp,
  kVersion,
  kUsageError,  // `Error` says what is wrong, in one line
};

struct TDesktopArgs {
  DesktopAction Action = DesktopAction::kRun;
  TDesktopOptions Options;
  std::string Error;
};

// Reads the arguments after the program's name, GNU style: `--scale 3` and
// `--scale=3`, long names shortened while unambiguous (`--full`), -h and -V,
// `--` ending the options; the last of --fullscreen and --window wins, as
// does the last --scale. `defaults` holds what the environment already set.
TDesktopArgs ParseDesktopArgs(const std::vector<std::string>& args,
                              const TDesktopOptions& defaults = {});

// Applies NULVANE_SCALE (null when unset) to `options`: a whole multiple or
// "fill", as --scale takes. A value it does not know leaves the options as
// they are and comes back as a warning line; empty when all is well.
std::string ApplyScaleSetting(const char* setting, TDesktopOptions& options);

// The usage, for --help. A bad command line gets one line naming its fault
// and a pointer to --help instead.
extern const char kDesktopUsage[];

// "nulvane 1.0.0"
std::string DesktopVersionLine();

// Exit statuses, as --help and the manual page list them.
inline constexpr int kExitShowEnded = 0;
inline constexpr int kExitNoDisplay = 1;  // also: the display went away during the show
inline constexpr int kExitOutputFailed = 1;  // --help or --version could not be written
inline constexpr int kExitUsage = 2;
