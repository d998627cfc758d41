#include <csignal>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "host/capture/capture.h"

int main(int argc, char** argv) {
  // A failing ffmpeg shows up as a write error on its pipe, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = ParseCaptureArgs(args);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    if (error->empty()) {
      std::fputs(kCaptureUsage, stdout);
      return 0;
    }
    std::fprintf(stderr, "nulvane-capture: %s\n%s", error->c_str(), kCaptureUsage);
    return 2;
  }
  return RunCapture(std::get<TCaptureOptions>(parsed));
}
