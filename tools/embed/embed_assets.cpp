// Turns the files in assets/ into C++ arrays for the build:
//   nulvane-embed ASSET_DIR OUTPUT.cpp
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/output_target.h"
#include "support/std_fds.h"
#include "tools/embed/asset_checks.h"

namespace {

void EmitArray(std::ostream& out, const std::string& name,
               const std::vector<uint8_t>& bytes) {
  out << "extern const uint8_t " << name << "[" << bytes.size() << "];\n";
  out << "const uint8_t " << name << "[" << bytes.size() << "] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n ";
    out << ' ' << static_cast<int>(bytes[i]) << ',';
  }
  out << "\n};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (!EnsureStandardDescriptors()) return 1;
  if (argc == 2 && std::string(argv[1]) == "--help")
    return PrintToStdout("nulvane-embed", "usage: nulvane-embed ASSET_DIR OUTPUT.cpp\n"
                                          "       nulvane-embed --help | --version\n");
  if (argc == 2 && std::string(argv[1]) == "--version")
    return PrintToStdout("nulvane-embed", std::string("nulvane-embed ") + kNulvaneVersion + "\n");
  if (argc != 3) {
    std::fputs("usage: nulvane-embed ASSET_DIR OUTPUT.cpp\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  try {
    std::ostringstream out;
    out << "// Generated from " << "assets/ by nulvane-embed. Do not edit.\n"
        << "#include <cstdint>\n\n";
    for (int n = 1; n <= 9; ++n)
      EmitArray(out, "PicturePixels" + std::to_string(n),
                LoadPicture(dir + "/pictures/" + std::to_string(n) + ".png", n));
    EmitArray(out, "FontData", LoadFont(dir + "/font.bin"));
    EmitArray(out, "DotLogo", LoadDotLogo(dir + "/dot_logo.txt"));
    EmitArray(out, "MusicModule", LoadMusicModule(dir + "/music.hsc"));
    const std::string text = out.str();
    WriteWholeFile(argv[2], text.data(), text.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nulvane-embed: %s\n", e.what());
    return 1;
  }
  return 0;
}
