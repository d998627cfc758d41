// The embedded assets and the checks that guard them at build time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "assets/assets.h"
#include "display/palette.h"
#include "tools/embed/asset_checks.h"
#include "support/indexed_png.h"
#include "pc/bios_palette.h"

namespace {

// Compares the embedded arrays with what the loaders read from the source tree's asset files, then
// gives the loaders one broken file at a time. The fixture writes each bad file to a scratch
// folder, the loader throws, and the exception's text must name both the file and the fault.
const std::string kAssets = std::string(NULVANE_SOURCE_DIR) + "/assets";

TEST(Assets, TheBuiltInDataHasItsFormats) {
  // Picture numbers start at 1 while the size table starts at 0, hence n - 1.
  for (int n = 1; n <= kPictureCount; ++n) {
    EXPECT_EQ(Picture(n)->Width, kPictureSizes[n - 1].Width);
    EXPECT_EQ(Picture(n)->Height, kPictureSizes[n - 1].Height);
  }
  const TPicture* tile = Picture(kBackdropPicture);
  // Index 255 counts as transparent, so the backdrop may not contain it.
  for (int i = 0; i < tile->Width * tile->Height; ++i) ASSERT_NE(tile->Pixels[i], 255);
  int dots = 0;
  for (uint8_t cell : DotLogo) dots += cell != 0;
  EXPECT_GT(dots, 0);
  // The module: an instrument bank, then an order list ended by FFh.
  bool ended = false;
  // The order list is searched over its 51 bytes, offsets 1536 to 1586.
  for (size_t i = 1536; i < 1536 + 51; ++i) ended |= MusicModule[i] == 0xFF;
  EXPECT_TRUE(ended);
  // The embedded arrays are the files, byte for byte.
  const auto pixels = LoadPicture(kAssets + "/pictures/9.png", 9);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), Picture(9)->Pixels));
  const auto font = LoadFont(kAssets + "/font.bin");
  EXPECT_TRUE(std::equal(font.begin(), font.end(), FontData));
}

class BadAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / "nulvane_bad_assets";
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = (dir / name).string();
    // The unnamed stream closes at the end of this statement, so the content is on disk before a
    // loader opens the path.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string Picture(const std::string& name, int w, int h, uint8_t fill) {
    TIndexedImage image{w, h, std::vector<uint8_t>(w * h, fill)};
    const std::string path = (dir / name).string();
    WriteIndexedPng(path, image, ShowPalette(pc::BiosDefaultPalette()));
    return path;
  }
  // Returns an empty string when nothing is thrown; the searches for file and fault then fail, so
  // a loader that accepts a bad file is caught.
  static std::string Error(const std::function<void()>& load) {
    try {
      load();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  std::filesystem::path dir;
};

TEST_F(BadAssets, EachFaultNamesTheFile) {
  const std::string row(52, '.');
  std::string logo;
  for (int i = 0; i < 29; ++i) logo += row + "\n";
  struct Case { std::function<void()> load; std::string file, fault; };
  // Each bad file is written only when its lambda runs. c.txt and d.txt also hold 30 rows, so a
  // bad line has to be reported ahead of the surplus row.
  const Case cases[] = {
      {[&] { LoadPicture(Picture("1.png", 47, 48, 3), 1); }, "1.png", "must be 48x48"},
      {[&] { LoadPicture(Picture("5.png", 96, 96, 255), 5); }, "5.png", "transparent"},
      {[&] { LoadPicture(Write("4.png", "not a png"), 4); }, "4.png", "not a PNG"},
      {[&] { LoadPicture((dir / "none.png").string(), 2); }, "none.png", "cannot open"},
      {[&] { LoadFont(Write("font.bin", std::string(4095, '\0'))); }, "font.bin", "4096"},
      {[&] { LoadDotLogo(Write("a.txt", logo + row + "\n")); }, "a.txt", "more than 29"},
      {[&] { LoadDotLogo(Write("b.txt", row + "\n")); }, "b.txt", "not 29"},
      {[&] { LoadDotLogo(Write("c.txt", row + ".\n" + logo)); }, "c.txt", "line 1 has 53"},
      {[&] { LoadDotLogo(Write("d.txt", std::string("#").append(row, 1, 50) + "x\n" + logo)); },
       "d.txt", "line 1 column 52"},
      {[&] { LoadMusicModule(Write("m.hsc", std::string(100, '\0'))); }, "m.hsc", "11955"},
  };
  for (const Case& c : cases) {
    const std::string e = Error(c.load);
    EXPECT_NE(e.find(c.file), std::string::npos) << e;
    EXPECT_NE(e.find(c.fault), std::string::npos) << e;
  }
  // One '#' and 51 dots make a 52-cell row ending in CRLF; substr(53) drops the first row and its
  // newline, leaving 28 more. That gives 29 * 52 = 1508 cells, the '#' loading as F7h and a dot as
  // 0.
  const auto ok = LoadDotLogo(Write("ok.txt", std::string("#").append(row, 1) + "\r\n" + logo.substr(53)));
  EXPECT_EQ(ok.size(), 1508u);
  EXPECT_EQ(ok[0], 0xF7);
  EXPECT_EQ(ok[1], 0);
}

}  // namespace
