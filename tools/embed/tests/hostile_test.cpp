// Asset files that made the embedding step allocate what a header claimed or
// read without end: each must be refused, naming the file and the fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/embed/asset_checks.h"
#include "support/indexed_png.h"

namespace {

struct THostileAsset {
  const char* Name;
  // Takes loaders with different return types: std::function<void> drops the bytes that LoadFont
  // and the others return, as only the error matters here.
  std::function<void(const std::string&)> Load;
  const char* File;   // in tests/data/hostile, or a path of its own
  const char* Error;  // after "FILE: "
};

// GoogleTest finds this by argument type and prints the name in its reports, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const THostileAsset& c, std::ostream* os) { *os << c.Name; }

std::string HostilePath(const char* file) {
  // A leading slash marks a path to use as it stands, such as /dev/zero; other names are looked up
  // in the test data directory.
  return file[0] == '/' ? file : std::string(NULVANE_HOSTILE_DIR) + "/" + file;
}

// Fixes the picture number, because Load passes a path and nothing else.
void Picture1(const std::string& path) { LoadPicture(path, 1); }

class HostileAsset : public testing::TestWithParam<THostileAsset> {};

TEST_P(HostileAsset, IsRefusedNamingTheFault) {
  const std::string path = HostilePath(GetParam().File);
  try {
    GetParam().Load(path);
    FAIL() << "loaded without an error";
  } catch (const std::runtime_error& e) {
    // The whole message is compared, with the path in front, so a changed wording or a file name
    // given twice fails the test. An exception that is not a runtime_error, such as bad_alloc from
    // a huge allocation, is not caught here and fails it too.
    EXPECT_EQ(std::string(e.what()), path + ": " + GetParam().Error);
  }
}

// The last argument names each test after its case. GoogleTest takes only letters, digits and
// underscores there and wants no name twice, so a new case needs a Name of that kind.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileAsset,
    testing::Values(
        THostileAsset{"png_100000x30000", Picture1, "png-100000x30000-3GB-alloc.png",
                      "larger than the 8192x8192 pixels this reader takes (Image width "
                      "exceeds user limit in IHDR)"},
        THostileAsset{"png_1e6x1e6", Picture1, "png-1e6x1e6-badalloc-asan-abort.png",
                      "larger than the 8192x8192 pixels this reader takes (Image width "
                      "exceeds user limit in IHDR)"},
        THostileAsset{"png_chunk_2G", Picture1, "png-chunk-len-2G-2GB-rss.png",
                      "refused: tEXt: chunk data is too large (this reader takes chunks of up "
                      "to 1024 KiB besides the pixels)"},
        THostileAsset{"font_dev_zero", LoadFont, "/dev/zero",
                      "the font must be 4096 bytes (256 glyphs of 16 rows), is longer"},
        THostileAsset{"module_dev_zero", LoadMusicModule, "/dev/zero",
                      "the module must be 11955 bytes (9 patterns), is longer"},
        THostileAsset{"dot_logo_dev_zero", LoadDotLogo, "/dev/zero",
                      "more than 64 KiB; the logo is 29 lines of 52 characters"},
        THostileAsset{"module_directory", LoadMusicModule, "/",
                      "cannot read (Is a directory)"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The limits leave real pictures alone: the largest the reader takes, read
// from memory as from a file.
TEST(HostilePng, LargestPictureStillReads) {
  // The width is at the limit while two rows keep the picture small, so the test reaches the edge
  // without much memory.
  TIndexedImage big;
  big.Width = int(kMaxPngSide);
  big.Height = 2;
  big.Pixels.assign(size_t(big.Width) * big.Height, 7);
  const std::string path = testing::TempDir() + "/nulvane-wide.png";
  WriteIndexedPng(path, big, TPalette6{});
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator are needed: without them this line would
  // declare a function instead of a vector.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  EXPECT_EQ(ReadIndexedPng(path).Pixels, big.Pixels);
  EXPECT_EQ(ReadIndexedPng(bytes, "wide.png").Pixels, big.Pixels);
  std::filesystem::remove(path);
}

}  // namespace
