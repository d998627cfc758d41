// nulvane: the intro in a window. The options are the host's; the show
// itself reads none.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/std_fds.h"
#include "host/desktop/desktop.h"
#include "host/desktop/options.h"
#include "host/desktop/study_window.h"

namespace {

// The end of --help and --version: an answer that did not reach standard
// output (a full disk, a closed pipe) is a failure, said on standard error
// unless the reader has simply gone (`nulvane --help | true`).
int FinishAnswer() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitShowEnded;
  const int error = errno;
  if (error == EPIPE) return kExitOutputFailed;
  std::fprintf(stderr, "nulvane: cannot write to standard output%s%s\n", error ? ": " : "",
               error ? std::strerror(error) : "");
  return kExitOutputFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file or a connection that could land on a
  // closed standard descriptor.
  if (!EnsureStandardDescriptors()) return kExitNoDisplay;
  // A reader that went away shows up as a failed write, which ends output.
  std::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (WantsStudy(arguments)) return RunStudyWindow(arguments);

  TDesktopOptions defaults;
  if (const std::string warning = ApplyScaleSetting(std::getenv("NULVANE_SCALE"), defaults);
      !warning.empty())
    std::fprintf(stderr, "nulvane: %s\n", warning.c_str());
  const TDesktopArgs args = ParseDesktopArgs(arguments, defaults);
  switch (args.Action) {
    case DesktopAction::kHelp:
      std::fputs(kDesktopUsage, stdout);
      return FinishAnswer();
    case DesktopAction::kVersion:
      std::printf("%s\n", DesktopVersionLine().c_str());
      return FinishAnswer();
    case DesktopAction::kUsageError:
      std::fprintf(stderr, "nulvane: %s\nTry 'nulvane --help' for more information.\n",
                   args.Error.c_str());
      return kExitUsage;
    case DesktopAction::kRun:
      break;
  }
  return RunDesktop(args.Options);
}
