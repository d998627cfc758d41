#include "tools/art/asset_check.h"

#include <fstream>
#include <sstream>

#include "tools/font/psf_font.h"

std::vector<uint8_t> ParseDotLogo(const std::string& text, const std::string& name) {
  std::vector<uint8_t> cells;
  std::istringstream in(text);
  std::string line;
  int row = 0;
  while (std::getline(in, line)) {
    ++row;
    const std::string at = name + ":" + std::to_string(row) + ": ";
    if (row > kLogoRows) throw TArtError(at + "more than " + std::to_string(kLogoRows) + " lines");
    if (line.size() != kLogoColumns)
      throw TArtError(at + "line is " + std::to_string(line.size()) + " characters long, must be " +
                      std::to_string(kLogoColumns));
    for (size_t col = 0; col < line.size(); ++col) {
      if (line[col] != '#' && line[col] != '.')
        throw TArtError(at + "column " + std::to_string(col + 1) + " holds '" +
                        std::string(1, line[col]) + "', only '#' and '.' are allowed");
      cells.push_back(line[col] == '#');
    }
  }
  if (row != kLogoRows)
    throw TArtError(name + ": has " + std::to_string(row) + " lines, must be " +
                    std::to_string(kLogoRows));
  return cells;
}

std::vector<uint8_t> ReadDotLogo(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TArtError(path + ": cannot open");
  std::ostringstream text;
  text << in.rdbuf();
  return ParseDotLogo(text.str(), path);
}

void CheckCommittedPicture(const std::string& source_path, const std::string& png_path) {
  const TRenderedPicture want = RenderSourceFile(source_path);
  if (!want.Number) throw TArtError(source_path + ": names no picture number (picture N)");
  TIndexedImage have;
  try {
    have = ReadIndexedPng(png_path);
  } catch (const std::runtime_error& e) {
    throw TArtError(e.what());
  }
  CheckPicture(have, want.Number, want.Allowed, png_path);
  for (size_t i = 0; i < have.Pixels.size(); ++i)
    if (have.Pixels[i] != want.Image.Pixels[i])
      throw TArtError(png_path + ": pixel (" + std::to_string(i % have.Width) + ", " +
                      std::to_string(i / have.Width) + ") differs from what " + source_path +
                      " renders; regenerate the picture");
}

std::vector<std::string> CheckAssets(const std::string& dir) {
  std::vector<std::string> faults;
  auto attempt = [&](auto&& check) {
    try {
      check();
    } catch (const std::exception& e) {
      faults.push_back(e.what());
    }
  };
  for (int n = 1; n <= 9; ++n) {
    const std::string base = dir + "/pictures/" + std::to_string(n);
    attempt([&] { CheckCommittedPicture(base + ".art", base + ".png"); });
  }
  attempt([&] { ReadFontFile(dir + "/font.bin"); });
  attempt([&] { ReadDotLogo(dir + "/dot_logo.txt"); });
  return faults;
}
