#include "host/desktop/layout.h"

#include <gtest/gtest.h>

namespace {

struct TLayoutCase {
  int W, H;
  ScaleMode Mode;
  int Factor;
  TRect Dest;
  bool Smooth;
};

constexpr auto I = ScaleMode::kInteger;
constexpr auto Fill = ScaleMode::kFill;

const TLayoutCase kLayoutCases[] = {
    // Whole multiples, centred on black.
    {320, 240, I, 1, {0, 0, 320, 240}, false},
    {1280, 960, I, 4, {0, 0, 1280, 960}, false},
    {1279, 960, I, 3, {159, 120, 960, 720}, false},   // one pixel short of 4x
    {1920, 1080, I, 4, {320, 60, 1280, 960}, false},  // a full HD screen
    {2560, 1920, I, 8, {0, 0, 2560, 1920}, false},    // 4x window at 200% scaling
    {1000, 300, I, 1, {340, 30, 320, 240}, false},    // short and wide
    {400, 2000, I, 1, {40, 880, 320, 240}, false},    // tall and narrow
    {643, 481, I, 2, {1, 0, 640, 480}, false},        // odd leftover splits evenly
    // Filling: a sharp whole-number prescale, smoothed over the rest only.
    {1920, 1080, Fill, 4, {240, 0, 1440, 1080}, true},
    {1000, 2000, Fill, 3, {0, 625, 1000, 750}, true},
    {1280, 960, Fill, 4, {0, 0, 1280, 960}, false},  // exact: no blur
    {1300, 960, Fill, 4, {10, 0, 1280, 960}, false},
    {3840, 2160, Fill, 9, {480, 0, 2880, 2160}, false},  // 4K height is exactly 9x
    // Smaller than the picture: shrunk to fit, in either mode.
    {200, 150, I, 1, {0, 0, 200, 150}, true},
    {200, 600, Fill, 1, {0, 225, 200, 150}, true},
    {0, 0, I, 1, {0, 0, 1, 1}, true},  // minimised: nothing to divide by zero
};

TEST(LayOutPicture, ScalesSharplyAndCentres) {
  for (const TLayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << (c.Mode == Fill ? " fill" : ""));
    const TPictureLayout layout = LayOutPicture(c.W, c.H, c.Mode);
    EXPECT_EQ(layout.Factor, c.Factor);
    EXPECT_EQ(layout.Dest, c.Dest) << layout.Dest.X << "," << layout.Dest.Y << " "
                                   << layout.Dest.W << "x" << layout.Dest.H;
    EXPECT_EQ(layout.Smooth, c.Smooth);
  }
}

TEST(LayOutPicture, StaysInsideTheWindowAtFourToThree) {
  for (int w = 320; w <= 2000; w += 37) {
    for (int h = 240; h <= 1500; h += 29) {
      for (ScaleMode mode : {I, Fill}) {
        const TPictureLayout l = LayOutPicture(w, h, mode);
        ASSERT_GE(l.Dest.X, 0);
        ASSERT_GE(l.Dest.Y, 0);
        ASSERT_LE(l.Dest.X + l.Dest.W, w);
        ASSERT_LE(l.Dest.Y + l.Dest.H, h);
        // 4:3 to within the rounding of one pixel.
        ASSERT_LE(std::abs(l.Dest.W * 3 - l.Dest.H * 4), 4) << w << "x" << h;
        // Never blurred when the size is a whole multiple.
        ASSERT_EQ(l.Smooth, l.Dest.W != l.Factor * 320 || l.Dest.H != l.Factor * 240);
        // Filling touches two sides of the window.
        if (mode == Fill) {
          ASSERT_TRUE(l.Dest.W == w || l.Dest.H == h) << w << "x" << h;
        }
      }
    }
  }
}

TEST(ShrunkWindow, TheLargest4To3ThatFitsAScreenSmallerThanThePicture) {
  const struct {
    int W, H;
    TSize Want;
  } cases[] = {
      {320, 240, {}},        {1280, 1024, {}},     {300, 200, {264, 198}}, {319, 400, {316, 237}},
      {640, 239, {316, 237}}, {100, 100, {100, 75}}, {2, 1, {4, 3}},        {0, 0, {4, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(ShrunkWindow(c.W, c.H), c.Want) << c.W << "x" << c.H;
}

TEST(WindowFactor, LargestMultipleThatFitsOrTheOneAskedForIfItDoes) {
  const struct {
    int Requested, W, H, Factor;
  } cases[] = {
      // The default: as large as the usable area takes, 4K screens included.
      {0, 1920, 1050, 4}, {0, 1366, 728, 3}, {0, 1280, 1024, 4}, {0, 1280, 959, 3},
      {0, 1024, 738, 3},  {0, 800, 570, 2},  {0, 640, 480, 2},   {0, 600, 400, 1},
      {0, 300, 200, 1},   {0, 3840, 2100, 8}, {0, 2560, 1400, 5}, {0, 7680, 4320, 8},
      // Asked for: kept where it fits, brought down to what does otherwise.
      {2, 1920, 1050, 2}, {4, 1920, 1050, 4}, {5, 1920, 1050, 4}, {8, 1920, 1050, 4},
      {8, 1280, 1024, 4}, {3, 600, 400, 1},   {8, 3840, 2100, 8}, {6, 2560, 1439, 5},
      {1, 100, 100, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WindowFactor(c.Requested, c.W, c.H), c.Factor)
        << c.Requested << " on " << c.W << "x" << c.H;
}

}  // namespace

TEST(StudyWindowSize, RoomForTheColumnUnderThePictureWithinTheDesktop) {
  const struct {
    int Scale, UsableW, UsableH;
    TSize Want;
  } kCases[] = {
      {2, 1920, 1200, {1556, 1000}},  // the picture at 2x: the least size
      {1, 0, 0, {1280, 1000}},        // no desktop known
      {4, 2560, 1600, {2196, 1246}},  // 960 points of picture, the column under it
      {3, 2560, 1600, {1876, 1006}},
      {4, 1920, 1080, {1920, 1080}},  // the desktop's size; the column scrolls
  };
  for (const auto& c : kCases)
    EXPECT_EQ(StudyWindowSize(c.Scale, c.UsableW, c.UsableH), c.Want)
        << c.Scale << " on " << c.UsableW << "x" << c.UsableH;
}
