// Sources that made the renderer overflow, hang or run out of memory: each
// must end in an error naming its line, quickly.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/art/art_source.h"

namespace {

struct THostileSource {
  const char* File;   // in tests/data/hostile, or a path of its own
  const char* Error;  // what the message must say, after the file name
};

void PrintTo(const THostileSource& c, std::ostream* os) { *os << c.File; }

std::string HostilePath(const char* file) {
  return file[0] == '/' ? file : std::string(NULVANE_HOSTILE_DIR) + "/" + file;
}

class HostileArt : public testing::TestWithParam<THostileSource> {};

TEST_P(HostileArt, EndsInAnErrorNamingTheLine) {
  const THostileSource& c = GetParam();
  const std::string path = HostilePath(c.File);
  try {
    RenderSourceFile(path);
    FAIL() << "rendered without an error";
  } catch (const TArtError& e) {
    EXPECT_EQ(std::string(e.what()), path + c.Error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileArt,
    testing::Values(
        THostileSource{"art-pixels-x-intmax-overflow.art",
                       ":4: x 2147483647 lies outside -1000000..1000000"},
        THostileSource{"art-float-cast-picture.art",
                       ":1: expected picture number (a whole number), found '1e308'"},
        THostileSource{"art-float-cast-text.art", ":3: expected x, found '-inf'"},
        THostileSource{"art-edge-width-1e10.art",
                       ":3: expected edge width (a whole number), found '1e10'"},
        THostileSource{"art-hang-edge-width.art", ":3: edge width must be 1-64, is 1000000"},
        THostileSource{"art-hang-bevel-width.art", ":3: bevel width must be 1-64, is 1000000"},
        THostileSource{"art-oom-repeat-nest.art", ":3: the repeats ask for more than 4096 copies"},
        THostileSource{"art-oom-300-masks.art",
                       ":7: mask 'm4' is one more than fits in 64 MiB at this picture's size"},
        THostileSource{"/dev/zero", ": more than 1 MiB; too long for a picture source"},
        THostileSource{"/", ": cannot read (Is a directory)"}),
    [](const auto& info) {
      std::string n = std::filesystem::path(info.param.File).stem().string();
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n.empty() ? std::string("root") : n;
    });

// The 100,000-point polygon: generated here, as it was made (778 KB).
TEST(HostileArtSource, PolygonOfAHundredThousandPoints) {
  std::string text = "size 1024 1024\nallow 0\npoly";
  for (int i = 0; i < 100000; ++i)
    text += " " + std::to_string(i % 1000) + " " + std::to_string(7 * i % 1000);
  text += " fill 0\n";
  EXPECT_THROW(
      {
        try {
          RenderSource(text, "poly.art");
        } catch (const TArtError& e) {
          EXPECT_STREQ(e.what(), "poly.art:3: a polygon has at most 4096 points");
          throw;
        }
      },
      TArtError);
}

// A corner radius over half the side rounds the side into a half circle:
// a 4x4 square with radius 3 is the disc of radius 2.
TEST(HostileArtSource, RadiusOverHalfTheSideMakesADisc) {
  const auto rect = RenderSourceFile(HostilePath("art-clamp-rect-radius.art"));
  const auto disc = RenderSource("size 8 8\nallow 0\ncircle 2 2 2 fill 0\n", "disc.art");
  EXPECT_EQ(rect.Image.Pixels, disc.Image.Pixels);
}

// Work and sizes that stay inside the limits, or just cross them.
TEST(HostileArtSource, LimitsLetRealWorkThroughAndStopMore) {
  struct TCase {
    std::string Source;
    const char* Error;  // nullptr: renders
    double Budget = kMaxShapeTests;
  } cases[] = {
      // Whole-picture commands count too (here against a smaller budget):
      // 9 tests a pixel for an outline, 1 for a background.
      {"size 1000 1000\nallow 0\noutline 0\nbackground 0\noutline 0\nbackground 0\n",
       "t.art:5: the source asks for too much work by here (some 1.9e+07 shape tests; "
       "at most 1.5e+07): fewer copies, points or smaller rims", 1.5e7},
      {"size 64 64\nallow 0\nall fill 0 edge 0 64\n", nullptr},
      {"size 64 64\nallow 0\nrepeat 64 1 0 repeat 64 0 1 rect 0 0 1 1 fill 0\n", nullptr},
      {"size 64 64\nallow 0\nrepeat 64 1 0 repeat 65 0 1 rect 0 0 1 1 fill 0\n",
       "t.art:3: the repeats ask for more than 4096 copies"},
      {"size 4096 4096\nallow 0\nrepeat 4096 0 0 all fill 0\n",
       "t.art:3: the source asks for too much work by here (some 1.4e+11 shape tests; "
       "at most 1e+09): fewer copies, points or smaller rims"},
      {"size 8 8\nallow 0\nrepeat 3abc 1 0 all fill 0\n",
       "t.art:3: expected repeat count (a whole number), found '3abc'"},
      {"size 8 8\nallow 0\nrepeat 1e3 1 0 all fill 0\n",
       "t.art:3: expected repeat count (a whole number), found '1e3'"},
      {"size 8 8\nallow 0\ncircle 4 4 nan fill 0\n", "t.art:3: expected radius, found 'nan'"},
      {"size 8 8\nallow 0\nmove 1000001 0 all fill 0\n",
       "t.art:3: dx 1000001 lies outside -1000000..1000000"},
      {"size 8 8\nallow 0\nshear 1000000 -1000000 text 0 0 1 \"A\" fill 0\n", nullptr},
      {"size 8 8\nallow 0\nrect 0 0 1 1 none as m\nmove 1000000 0 mask m fill 0\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source);
    if (!c.Error) {
      EXPECT_NO_THROW(RenderSource(c.Source, "t.art", c.Budget));
      continue;
    }
    try {
      RenderSource(c.Source, "t.art", c.Budget);
      ADD_FAILURE() << "rendered without an error";
    } catch (const TArtError& e) {
      EXPECT_STREQ(e.what(), c.Error);
    }
  }
}

}  // namespace
