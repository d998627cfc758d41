/*
 * Checks, with real files in a temporary folder, how screenshots are numbered, written and
 * magnified, and how the folder to save them in is worked out. The fixture supplies a fresh
 * folder, a patterned page and a palette; saved PNGs are read back and compared with that page
 * pixel by pixel. The user-dirs parser is first tested on bare strings, then through
 * ScreenshotFolder with files on disk. Steps within a test build on the files left by earlier
 * ones, so their order matters.
 */
#include "host/desktop/screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/desktop/layout.h"
#include "support/indexed_png.h"
#include "pc/bios_palette.h"

namespace {

namespace fs = std::filesystem;

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("nulvane-shot-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The seed can be the same in two runs, so a folder left by a run that never reached TearDown
    // may still be here; its files would shift the numbers the tests expect.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The product is taken before the XOR: x = 5, y = 3 gives 5 ^ 21 = 16. Neighbouring pixels
    // differ both across and down, so a picture shifted by one pixel fails the comparison.
    for (int y = 0; y < kPictureHeight; ++y)
      for (int x = 0; x < kPictureWidth; ++x) page_[y * kPictureWidth + x] = uint8_t(x ^ y * 7);
    palette_ = ShowPalette(pc::BiosDefaultPalette());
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
  // Still the 14 bytes written above, so the file was neither replaced nor appended to.
  EXPECT_EQ(fs::file_size(folder_ / "nulvane-0001.png"), 14u);

  const TIndexedImage picture = ReadIndexedPng(shot.Picture);
  ASSERT_EQ(picture.Width, kPictureWidth);
  ASSERT_EQ(picture.Height, kPictureHeight);
  // The size checks come first because std::equal takes its length from the picture and would read
  // past page_ if that were larger.
  EXPECT_TRUE(std::equal(picture.Pixels.begin(), picture.Pixels.end(), page_));

  const TIndexedImage scaled = ReadIndexedPng(shot.Scaled);
  ASSERT_EQ(scaled.Width, 3 * kPictureWidth);
  ASSERT_EQ(scaled.Height, 3 * kPictureHeight);
  // Integer division maps each 3x3 block to one source pixel: scaled (7, 4) must equal page (2,
  // 1).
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
  // Number 3 was passed over whole, without leaving a picture that lacks its scaled copy.
  EXPECT_FALSE(fs::exists(folder_ / "nulvane-0003.png"));
  const TScreenshot third = SaveScreenshot(folder_.string(), page_, palette_, 1);
  ASSERT_TRUE(third.Saved) << third.Error;
  EXPECT_EQ(fs::path(third.Picture).filename(), "nulvane-0003.png");
  EXPECT_EQ(third.Scaled, "");
}

// The missing folder is not created on the way, and the system's own reason reaches the caller.
TEST_F(ScreenshotTest, AFolderThatCannotTakeItSaysWhy) {
  const TScreenshot shot = SaveScreenshot((folder_ / "missing").string(), page_, palette_, 2);
  EXPECT_FALSE(shot.Saved);
  EXPECT_NE(shot.Error.find("No such file or directory"), std::string::npos) << shot.Error;
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST(PicturesDirFromUserDirs, ReadsTheLinesXdgUserDirsWrites) {
  // An empty Expected means no folder was found. A value counts only if quoted, closed and
  // absolute once $HOME is replaced, which needs a non-empty Home and a slash or the end after the
  // name. A later line that fails these rules does not displace an earlier good one.
  const struct {
    const char* Text;
    const char* Home;
    const char* Expected;
  } cases[] = {
      // As xdg-user-dirs-update writes the file, and by hand.
      {"# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n",
       "/home/ann", "/home/ann/Pictures"},
      {"XDG_PICTURES_DIR=\"/srv/shots\"", "/home/ann", "/srv/shots"},
      {"  XDG_PICTURES_DIR = \"$HOME/Bilder\"  # trailing words", "/home/ann", "/home/ann/Bilder"},
      {"XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\" \\$x\"", "/h", "/h/My \"Pics\" $x"},
      {"XDG_PICTURES_DIR=\"$HOME\"", "/home/ann", "/home/ann"},
      {"XDG_PICTURES_DIR=\"/a\"\nXDG_PICTURES_DIR=\"/b\"", "/h", "/b"},  // the last one counts
      // What names no folder.
      {"", "/h", ""},
      {"# XDG_PICTURES_DIR=\"/commented\"", "/h", ""},
      {"XDG_PICTURES_DIRS=\"/other\"", "/h", ""},
      {"XDG_VIDEOS_DIR=\"$HOME/Videos\"", "/h", ""},
      {"XDG_PICTURES_DIR=\"Pictures\"", "/h", ""},
      {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"", "/h", ""},
      {"XDG_PICTURES_DIR=$HOME/Pictures", "/h", ""},
      {"XDG_PICTURES_DIR=\"/unterminated", "/h", ""},
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\"", "", ""},
      {"XDG_PICTURES_DIR=\"/kept\"\nXDG_PICTURES_DIR=\"relative\"", "/h", "/kept"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PicturesDirFromUserDirs(c.Text, c.Home), c.Expected) << c.Text;
}

TEST_F(ScreenshotTest, FolderFromTheEnvironmentThenUserDirsThenHere) {
  const fs::path home = folder_ / "home";
  fs::create_directories(home / ".config");
  const std::string h = home.string();
  EXPECT_EQ(ScreenshotFolder(nullptr, nullptr, h.c_str()), ".");  // no user-dirs.dirs
  { std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"; }
  EXPECT_EQ(ScreenshotFolder(nullptr, nullptr, h.c_str()), h + "/Pictures");
  // Empty strings count the same as unset ones.
  EXPECT_EQ(ScreenshotFolder("", "", h.c_str()), h + "/Pictures");
  // The first argument wins even though the user-dirs file names another folder.
  EXPECT_EQ(ScreenshotFolder("/set", nullptr, h.c_str()), "/set");
  // XDG_CONFIG_HOME, where set to an absolute path, is where the file is.
  fs::create_directories(folder_ / "config");
  // The config folder exists but holds no file yet: the answer is the current folder, with no
  // falling back to the file still present under home.
  EXPECT_EQ(ScreenshotFolder(nullptr, (folder_ / "config").c_str(), h.c_str()), ".");
  { std::ofstream(folder_ / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"/elsewhere\"\n"; }
  EXPECT_EQ(ScreenshotFolder(nullptr, (folder_ / "config").c_str(), h.c_str()), "/elsewhere");
  // A relative config path is ignored, so the file under home is read again.
  EXPECT_EQ(ScreenshotFolder(nullptr, "relative", h.c_str()), h + "/Pictures");
  EXPECT_EQ(ScreenshotFolder(nullptr, nullptr, nullptr), ".");
}

}  // namespace
