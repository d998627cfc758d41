// nulvane: the intro in a window. The options are the host's; the show
// itself reads none.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/common/std_fds.h"
#include "host/desktop/desktop.h"
#include "host/desktop/options.h"

int main(int argc, char** argv) {
  // Before anything opens a file or a connection that could land on a
  // closed standard descriptor.
  if (!EnsureStandardDescriptors()) return kExitNoDisplay;
  // A reader that went away shows up as a failed write, which ends output.
  std::signal(SIGPIPE, SIG_IGN);

  TDesktopOptions defaults;
  if (const std::string warning = ApplyScaleSetting(std::getenv("NULVANE_SCALE"), defaults);
      !warning.empty())
    std::fprintf(stderr, "nulvane: %s\n", warning.c_str());
  const TDesktopArgs args = ParseDesktopArgs(std::vector<std::string>(argv + 1, argv + argc), defaults);
  switch (args.Action) {
    case DesktopAction::kHelp:
      std::fputs(kDesktopUsage, stdout);
      return kExitShowEnded;
    case DesktopAction::kVersion:
      std::printf("%s\n", DesktopVersionLine().c_str());
      return kExitShowEnded;
    case DesktopAction::kUsageError:
      std::fprintf(stderr, "nulvane: %s\n%s", args.Error.c_str(), kDesktopUsage);
      return kExitUsage;
    case DesktopAction::kRun:
      break;
  }
  return RunDesktop(args.Options);
}
