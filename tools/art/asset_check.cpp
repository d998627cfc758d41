/*
 * Compares committed pictures with a fresh render of their sources and gathers the faults found.
 * CheckCommittedPicture throws at its first fault, while CheckAssets turns each exception into a
 * message, so one bad picture, font or logo does not hide the others. An empty result means that
 * every check passed.
 */
#include "tools/art/asset_check.h"

#include "tools/embed/asset_checks.h"
#include "tools/font/psf_font.h"

void CheckCommittedPicture(const std::string& source_path, const std::string& png_path) {
  const TRenderedPicture want = RenderSourceFile(source_path);
  if (!want.Number) throw TArtError(source_path + ": names no picture number (picture N)");
  TIndexedImage have;
  try {
    have = ReadIndexedPng(png_path);
  } catch (const std::runtime_error& e) {
    throw TArtError(e.what());
  }
  // Must run before the loop: its size check keeps i within want.Image.Pixels.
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
  attempt([&] { LoadDotLogo(dir + "/dot_logo.txt"); });
  return faults;
}
