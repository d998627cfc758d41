// Font files that overflowed the header arithmetic or inflated without end:
// each must be refused, naming the file and the fault, in bounded memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/font/psf_font.h"

namespace {

namespace fs = std::filesystem;

struct THostileFont {
  const char* File;   // in tests/data/hostile, or a path of its own
  const char* Error;  // after "FILE: "
};

// GoogleTest finds this by argument type and prints the file name for a parameter; without it the
// struct would be shown as raw bytes.
void PrintTo(const THostileFont& c, std::ostream* os) { *os << c.File; }

// A leading slash marks a path to use as it stands, which lets device files and directories join
// the stored samples.
std::string HostilePath(const char* file) {
  return file[0] == '/' ? file : std::string(NULVANE_HOSTILE_DIR) + "/" + file;
}

class HostilePsf : public testing::TestWithParam<THostileFont> {};

TEST_P(HostilePsf, IsRefusedNamingTheFault) {
  const std::string path = HostilePath(GetParam().File);
  try {
    ReadPsf(path);
    FAIL() << "read without an error";
  } catch (const std::runtime_error& e) {
    // Compares the whole message, so a right refusal for the wrong reason fails.
    EXPECT_EQ(std::string(e.what()), path + ": " + GetParam().Error);
  }
}

// In the first case a row takes 2^27 bytes and there are 2^28 rows: 2^55 bytes, which is 0 in
// 32-bit arithmetic. The limit on each side has to catch it before such a product is used.
INSTANTIATE_TEST_SUITE_P(
    Files, HostilePsf,
    testing::Values(
        THostileFont{"psf2-height-overflow.psf",
                     "PSF2 glyphs of 1073741824x268435456 pixels; at most 256 each way"},
        THostileFont{"psf2-overflow-fuzzer.psf",
                     "PSF2 glyphs of 858993459x855638032 pixels; at most 256 each way"},
        THostileFont{"/dev/zero", "more than 4 MiB (uncompressed); too big for a console font"},
        THostileFont{"/", "cannot read (Is a directory)"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "psf2-height-overflow" gets
      // underscores. The stem of "/" is empty and needs a name of its own.
      std::string n = fs::path(info.param.File).stem().string();
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n.empty() ? std::string("root") : n;
    });

// The gzip bomb: a gigabyte of zeros, made here as 1,024 gzip members of a
// mebibyte each (gzread reads them as one stream) rather than kept in the
// tree.
TEST(HostileFont, GzipBombStopsAtTheLimit) {
  const fs::path path =
      fs::temp_directory_path() / ("nulvane-bomb-" + std::to_string(getpid()) + ".gz");
  const fs::path member = path.string() + ".1";
  gzFile out = gzopen(member.c_str(), "wb9");
  ASSERT_TRUE(out);
  const std::vector<char> zeros(1 << 20, 0);
  ASSERT_EQ(gzwrite(out, zeros.data(), zeros.size()), 1 << 20);
  ASSERT_EQ(gzclose(out), Z_OK);
  {
    // The block closes the output stream, so the whole file is written before its size is taken
    // and it is read.
    std::ifstream in(member, std::ios::binary);
    const std::string one((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream bomb(path, std::ios::binary);
    for (int i = 0; i < 1024; ++i) bomb << one;
  }
  fs::remove(member);
  // The file is far below 4 MiB as stored, so only a count of the inflated bytes can trigger the
  // refusal.
  EXPECT_LT(fs::file_size(path), 1100000u);
  try {
    ReadPsf(path);
    // Does not return from the test, so the file is still removed at the end.
    ADD_FAILURE() << "read without an error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              path.string() + ": more than 4 MiB (uncompressed); too big for a console font");
  }
  fs::remove(path);
}

TEST(HostileFont, FontFileReadsNoMoreThanAFont) {
  for (const char* path : {"/dev/zero", "/"}) {
    SCOPED_TRACE(path);
    try {
      ReadFontFile(path);
      ADD_FAILURE() << "read without an error";
    } catch (const std::runtime_error& e) {
      // The second character tells the two paths apart: "/" has only its terminator there and
      // expects the directory message.
      EXPECT_EQ(std::string(e.what()),
                std::string(path) + (path[1] ? ": is more than 4096 bytes; the font must be 4096 "
                                               "(256 glyphs of 16 rows)"
                                             : ": cannot read (Is a directory)"));
    }
  }
}

}  // namespace
