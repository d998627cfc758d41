/*
 * Tests the committed-asset checks with small inputs built on the spot. The picture tests write a
 * source and a PNG into a scratch directory, then run CheckCommittedPicture on the pair and look
 * for the expected fault in the exception. The logo test needs no files: it hands strings to
 * ParseDotLogo and compares cells or whole messages.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "display/palette.h"
#include "tools/art/asset_check.h"
#include "tools/embed/asset_checks.h"
#include "pc/bios_palette.h"

namespace {

namespace fs = std::filesystem;

class CommittedPictureCheck : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time out of each other's directory,
  // which TearDown deletes with all its contents.
  fs::path dir_ = fs::temp_directory_path() / ("nulvane_art_test_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  std::string WriteText(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }
  std::string WritePng(const std::string& name, int w, int h, uint8_t colour) {
    TIndexedImage img{w, h, std::vector<uint8_t>(size_t(w) * h, colour)};
    WriteIndexedPng(Path(name), img, ShowPalette(pc::BiosDefaultPalette()), 255);
    return Path(name);
  }
  // Matches only a part of the message, because the real one starts with the scratch path. An
  // exception of a type other than TArtError is not caught here and fails the test.
  void ExpectFault(const std::string& src, const std::string& png, const std::string& fault) {
    try {
      CheckCommittedPicture(src, png);
      ADD_FAILURE() << png << " passed";
    } catch (const TArtError& e) {
      EXPECT_NE(std::string(e.what()).find(fault), std::string::npos)
          << "got: " << e.what() << "\nwanted: " << fault;
    }
  }
};

TEST_F(CommittedPictureCheck, MatchingPictureFromItsSourcePasses) {
  const auto src = WriteText("1.art", "picture 1\nallow 7\nall fill 7\n");
  EXPECT_NO_THROW(CheckCommittedPicture(src, WritePng("1.png", 48, 48, 7)));
}

TEST_F(CommittedPictureCheck, BadPicturesAreNamedWithTheirFault) {
  const auto src1 = WriteText("1.art", "picture 1\nallow 7\nall fill 7\n");
  // Declaring 255 here lets holes.png pass the allowed-colour rule, so only the opacity rule can
  // reject it.
  const auto src5 = WriteText("5.art", "picture 5\nallow 7 255\nall fill 7\n");
  ExpectFault(src1, WritePng("small.png", 47, 48, 7), "small.png: is 47x48, picture 1 must be 48x48");
  ExpectFault(src1, WritePng("red.png", 48, 48, 140), "red.png: colour 140 at (0, 0) is not allowed for picture 1");
  ExpectFault(src5, WritePng("holes.png", 96, 96, 255), "holes.png: transparent pixel at (0, 0); picture 5 must be opaque");
  // Size 48x48 and entry 255 both satisfy the rules for picture 1, so this fault can only come
  // from comparing with the rendered 7.
  ExpectFault(src1, WritePng("stale.png", 48, 48, 255), "stale.png: pixel (0, 0) differs from what");
  ExpectFault(src1, WriteText("text.png", "not a png"), "text.png: not a PNG file");
  ExpectFault(src1, Path("missing.png"), "missing.png: cannot open");
}

// The check reads the logo as the build does (tools/embed/asset_checks.h):
// a logo the one accepts the other accepts too, CRLF line ends included.
TEST(DotLogo, ShapeIsExactly29LinesOf52) {
  const std::string good_line = std::string(51, '.') + "#\n";
  std::string good;
  for (int i = 0; i < 29; ++i) good += good_line;
  const auto cells = ParseDotLogo(good, "logo.txt");
  ASSERT_EQ(cells.size(), 29u * 52u);
  EXPECT_EQ(cells[51], 0xF7);
  // Index 52 is the first cell of the second line: line ends take up no cell.
  EXPECT_EQ(cells[52], 0);
  std::string crlf;
  for (int i = 0; i < 29; ++i) crlf += std::string(51, '.') + "#\r\n";
  EXPECT_EQ(ParseDotLogo(crlf, "logo.txt"), cells);

  std::string short_line = good;
  short_line.replace(53 * 3, 52, std::string(51, '.'));  // line 4 one short
  std::string bad_char = good;
  bad_char[53 * 2 + 10] = 'o';
  std::string stray_cr = good;
  stray_cr[53 * 5 + 10] = '\r';  // only a CR that ends a line is stripped
  struct {
    std::string text;
    const char* fault;
  } cases[] = {
      {short_line, "logo.txt: line 4 has 51 characters, not 52"},
      {bad_char, "logo.txt: line 3 column 11: only '#' and '.' are allowed"},
      {stray_cr, "logo.txt: line 6 column 11: only '#' and '.' are allowed"},
      {good.substr(0, 53 * 28), "logo.txt: has 28 lines, not 29"},
      {good + good_line, "logo.txt: more than 29 lines"},
  };
  for (const auto& c : cases) {
    try {
      ParseDotLogo(c.text, "logo.txt");
      ADD_FAILURE() << "accepted: " << c.fault;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.fault);
    }
  }
}

}  // namespace
