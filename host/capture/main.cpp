/*
 * Takes the program from its command line to its exit status: bad arguments give 2, help and
 * version print to standard output, and otherwise RunCapture's result is returned.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "host/capture/capture.h"
#include "host/capture/stop.h"
#include "support/std_fds.h"

int main(int argc, char** argv) {
  // Before anything is opened: an output must never become descriptor 1.
  if (!EnsureStandardDescriptors()) return 1;
  InstallStopSignals();
  const TCaptureArgs args = ParseCaptureArgs(std::vector<std::string>(argv + 1, argv + argc));
  if (!args.Error.empty()) {
    std::fprintf(stderr, "nulvane-capture: %s\nTry 'nulvane-capture --help' for more information.\n",
                 args.Error.c_str());
    return 2;
  }
  if (args.Help || args.Version) {
    std::fputs(args.Help ? kCaptureUsage : kCaptureVersion, stdout);
    // Standard output may be buffered, so a failed write can first show at the flush.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  return RunCapture(args.Options);
}
