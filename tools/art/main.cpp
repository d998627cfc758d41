// nulvane-art: renders picture sources into indexed PNGs and checks the
// committed assets.
//
//   nulvane-art render SOURCE.art OUT.png   render one source
//   nulvane-art check [ASSETS_DIR]          validate pictures, font and dot logo

#include <cstdio>
#include <exception>
#include <string>

#include "support/std_fds.h"
#include "display/palette.h"
#include "tools/art/asset_check.h"
#include "pc/bios_palette.h"

// Picks a branch by the first argument together with the exact argument count, so a known command
// with a wrong count falls through to the usage text and status 2. A failed render leaves by
// exception, and the single handler at the end prints its message and returns 1. The check instead
// collects its faults in a list, prints them all to stderr and passes 0 or 1 through FinishStdout.
int main(int argc, char** argv) {
  if (!EnsureStandardDescriptors()) return 1;
  const std::string cmd = argc > 1 ? argv[1] : "";
  constexpr const char* kUsage =
      "usage: nulvane-art render SOURCE.art OUT.png\n"
      "       nulvane-art check [ASSETS_DIR]\n"
      "       nulvane-art --help | --version\n";
  if (cmd == "--help" && argc == 2) return PrintToStdout("nulvane-art", kUsage);
  if (cmd == "--version" && argc == 2)
    return PrintToStdout("nulvane-art", std::string("nulvane-art ") + kNulvaneVersion + "\n");
  try {
    if (cmd == "render" && argc == 4) {
      const TRenderedPicture pic = RenderSourceFile(argv[2]);
      WriteIndexedPng(argv[3], pic.Image, ShowPalette(pc::BiosDefaultPalette()), kTransparent);
      return 0;
    }
    if (cmd == "check" && argc <= 3) {
      // With no third argument, "assets" is a relative path, so the result depends on the working
      // directory.
      const auto faults = CheckAssets(argc == 3 ? argv[2] : "assets");
      for (const auto& f : faults) std::fprintf(stderr, "%s\n", f.c_str());
      if (faults.empty()) std::puts("assets ok");
      return FinishStdout("nulvane-art", faults.empty() ? 0 : 1);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fputs(kUsage, stderr);
  return 2;
}
