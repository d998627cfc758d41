// nulvane-font: makes the show's 8x16 code page 866 font from a console font.
//
//   nulvane-font convert FONT.psf[.gz] OUT.bin   convert (fails on missing glyphs)
//   nulvane-font sheet FONT.bin OUT.png          draw all 256 glyphs
//   nulvane-font check FONT.bin                  validate a font file

#include <cstdio>
#include <exception>
#include <string>

#include "tools/font/psf_font.h"
#include "support/output_target.h"
#include "support/std_fds.h"

namespace {

// Printed to stdout when asked for with --help, and to stderr with exit code 2 when the arguments
// fit no command.
constexpr const char* kUsage =
    "usage: nulvane-font convert FONT.psf[.gz] OUT.bin\n"
    "       nulvane-font sheet FONT.bin OUT.png\n"
    "       nulvane-font check FONT.bin\n"
    "       nulvane-font --help | --version\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Writes the output only after all checks have passed, so a font with gaps leaves the output path
// untouched. The missing codes are gathered first and reported together, not one per run.
int Convert(const std::string& in, const std::string& out) {
  const TPsfFont psf = ReadPsf(in);
  std::vector<uint8_t> missing;
  const TFont8x16 font = ConvertToCp866(psf, in, &missing);
  if (!missing.empty()) {
    std::string list;
    for (uint8_t c : missing) {
      char b[8];
      // Code 9Fh adds " 9Fh": four characters and the closing zero, well within the buffer.
      std::snprintf(b, sizeof b, " %02Xh", c);
      list += b;
    }
    std::fprintf(stderr, "%s: no glyph for code page 866 codes%s\n", in.c_str(),
                 list.c_str());
    return 1;
  }
  // Glyphs can be present and still be wrong, such as a blank letter. This applies the same rules
  // as the check command, before anything is written.
  CheckFont(std::vector<uint8_t>(font.begin(), font.end()), out);
  WriteWholeFile(out, font.data(), font.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!EnsureStandardDescriptors()) return 1;
  try {
    // Without arguments the command is empty, matches nothing below and ends in Usage. A known
    // command with the wrong number of arguments ends there too.
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "--help" && argc == 2) return PrintToStdout("nulvane-font", kUsage);
    if (cmd == "--version" && argc == 2)
      return PrintToStdout("nulvane-font", std::string("nulvane-font ") + kNulvaneVersion + "\n");
    if (cmd == "convert" && argc == 4) return Convert(argv[2], argv[3]);
    if (cmd == "sheet" && argc == 4) {
      WriteFontSheet(ReadFontFile(argv[2]), argv[3]);
      return 0;
    }
    if (cmd == "check" && argc == 3) {
      // The font itself is not needed: ReadFontFile throws on a bad file, so returning at all
      // means it passed.
      ReadFontFile(argv[2]);
      return 0;
    }
    return Usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
