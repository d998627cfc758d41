/*
 * Loads the asset files for embedding and returns their bytes only once their form has been
 * checked. The font, the logo and the music module go through a bounded read that lets an overlong
 * file come back one byte past its limit, so each loader judges the size itself. Pictures are
 * decoded from PNG first and then checked by size and pixel value. Every check that fails throws
 * through one helper, which puts the file's name before the fault.
 */
#include "tools/embed/asset_checks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "assets/assets.h"
#include "support/read_file.h"
#include "support/indexed_png.h"

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw std::runtime_error(path + ": " + what);
}

// The whole file, or its first `limit` + 1 bytes when it is longer: enough
// to tell that it is too long without reading /dev/zero to the end.
std::vector<uint8_t> ReadBytes(const std::string& path, size_t limit) {
  std::string text;
  int error = 0;
  const TReadResult result = ReadFileAtMost(path, limit, text, error);
  // TooLong is let through here, so the callers must compare the size with their limit.
  if (result != TReadResult::Ok && result != TReadResult::TooLong)
    Fail(path, DescribeReadFailure(result, error));
  return {text.begin(), text.end()};
}

// Past the limit the true size is unknown, as reading stopped there: with a limit of 4096, 4095
// bytes give "4095" and 4097 give "longer".
std::string SizeOf(const std::vector<uint8_t>& bytes, size_t limit) {
  return bytes.size() > limit ? "longer" : std::to_string(bytes.size());
}

}  // namespace

std::vector<uint8_t> LoadPicture(const std::string& path, int number) {
  const TIndexedImage image = ReadIndexedPng(path);
  // Pictures count from 1, so picture 1 takes entry 0; the number is not checked here and the
  // caller must keep it within the table.
  const TPictureSize want = kPictureSizes[number - 1];
  if (image.Width != want.Width || image.Height != want.Height)
    Fail(path, "picture " + std::to_string(number) + " must be " +
                   std::to_string(want.Width) + "x" + std::to_string(want.Height) +
                   ", is " + std::to_string(image.Width) + "x" +
                   std::to_string(image.Height));
  // The first transparent pixel ends the search; at a width of 320, index 645 is reported as (5,
  // 2).
  if (number == kBackdropPicture)
    for (size_t i = 0; i < image.Pixels.size(); ++i)
      if (image.Pixels[i] == 255)
        Fail(path, "the backdrop tile must be opaque; pixel (" +
                       std::to_string(i % image.Width) + ", " +
                       std::to_string(i / image.Width) + ") is transparent (255)");
  return image.Pixels;
}

std::vector<uint8_t> LoadFont(const std::string& path) {
  std::vector<uint8_t> font = ReadBytes(path, kFontBytes);
  if (font.size() != kFontBytes)
    Fail(path, "the font must be 4096 bytes (256 glyphs of 16 rows), is " +
                   SizeOf(font, kFontBytes));
  return font;
}

std::vector<uint8_t> ParseDotLogo(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::vector<uint8_t> cells;
  std::string line;
  int row = 0;
  while (std::getline(in, line)) {
    // A logo saved with CRLF line ends is the same logo.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++row;
    // Stops at the first surplus line, before its cells are added; a blank line at the end counts
    // as one too.
    if (row > kDotLogoRows) Fail(name, "more than 29 lines");
    if (line.size() != kDotLogoColumns)
      Fail(name, "line " + std::to_string(row) + " has " +
                     std::to_string(line.size()) + " characters, not 52");
    for (size_t c = 0; c < line.size(); ++c) {
      if (line[c] != '#' && line[c] != '.')
        Fail(name, "line " + std::to_string(row) + " column " +
                       std::to_string(c + 1) + ": only '#' and '.' are allowed");
      cells.push_back(line[c] == '#' ? kDotLogoInk : 0x00);
    }
  }
  // Only too few lines can get here; empty text gives 0.
  if (row != kDotLogoRows)
    Fail(name, "has " + std::to_string(row) + " lines, not 29");
  return cells;
}

std::vector<uint8_t> LoadDotLogo(const std::string& path) {
  // 29 lines of 52 characters take 1.5 KiB; a file far beyond that is not
  // worth reading line by line.
  constexpr size_t kLimit = 64 << 10;
  const std::vector<uint8_t> bytes = ReadBytes(path, kLimit);
  if (bytes.size() > kLimit) Fail(path, "more than 64 KiB; the logo is 29 lines of 52 characters");
  return ParseDotLogo(std::string(bytes.begin(), bytes.end()), path);
}

std::vector<uint8_t> LoadMusicModule(const std::string& path) {
  std::vector<uint8_t> module = ReadBytes(path, kMusicModuleBytes);
  if (module.size() != kMusicModuleBytes)
    Fail(path, "the module must be 11955 bytes (9 patterns), is " +
                   SizeOf(module, kMusicModuleBytes));
  return module;
}
