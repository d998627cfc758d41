#include "host/desktop/screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/desktop/layout.h"
#include "tools/pngio/indexed_png.h"

namespace {

namespace fs = std::filesystem;

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("nulvane-shot-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (int y = 0; y < kPictureHeight; ++y)
      for (int x = 0; x < kPictureWidth; ++x) page_[y * kPictureWidth + x] = uint8_t(x ^ y * 7);
    palette_ = ShowPalette();
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  uint8_t page_[kPictureWidth * kPictureHeight];
  TPalette6 palette_;
};

TEST_F(ScreenshotTest, ExactPictureAndRepeatedPixelsInNewFiles) {
  // A file under the first name is kept as it is: the next number is used.
  { std::ofstream(folder_ / "nulvane-0001.png") << "someone else's"; }
  const TScreenshot shot = SaveScreenshot(folder_.string(), page_, palette_, 3);
  ASSERT_TRUE(shot.Saved) << shot.Error;
  EXPECT_EQ(shot.Picture, (folder_ / "nulvane-0002.png").string());
  EXPECT_EQ(shot.Scaled, (folder_ / "nulvane-0002-3x.png").string());
  EXPECT_EQ(fs::file_size(folder_ / "nulvane-0001.png"), 14u);

  const TIndexedImage picture = ReadIndexedPng(shot.Picture);
  ASSERT_EQ(picture.Width, kPictureWidth);
  ASSERT_EQ(picture.Height, kPictureHeight);
  EXPECT_TRUE(std::equal(picture.Pixels.begin(), picture.Pixels.end(), page_));

  const TIndexedImage scaled = ReadIndexedPng(shot.Scaled);
  ASSERT_EQ(scaled.Width, 3 * kPictureWidth);
  ASSERT_EQ(scaled.Height, 3 * kPictureHeight);
  for (int y = 0; y < scaled.Height; ++y)
    for (int x = 0; x < scaled.Width; ++x)
      ASSERT_EQ(scaled.Pixels[y * scaled.Width + x], page_[(y / 3) * kPictureWidth + x / 3])
          << x << "," << y;

  // A taken scaled name counts too; at scale 1 there is only the picture,
  // which may then use a number whose scaled name is taken.
  { std::ofstream(folder_ / "nulvane-0003-2x.png") << "x"; }
  const TScreenshot second = SaveScreenshot(folder_.string(), page_, palette_, 2);
  ASSERT_TRUE(second.Saved) << second.Error;
  EXPECT_EQ(fs::path(second.Picture).filename(), "nulvane-0004.png");
  EXPECT_FALSE(fs::exists(folder_ / "nulvane-0003.png"));
  const TScreenshot third = SaveScreenshot(folder_.string(), page_, palette_, 1);
  ASSERT_TRUE(third.Saved) << third.Error;
  EXPECT_EQ(fs::path(third.Picture).filename(), "nulvane-0003.png");
  EXPECT_EQ(third.Scaled, "");
}

TEST_F(ScreenshotTest, AFolderThatCannotTakeItSaysWhy) {
  const TScreenshot shot = SaveScreenshot((folder_ / "missing").string(), page_, palette_, 2);
  EXPECT_FALSE(shot.Saved);
  EXPECT_NE(shot.Error.find("No such file or directory"), std::string::npos) << shot.Error;
  EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace
