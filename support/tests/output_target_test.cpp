// Replacing a file whole: the old file's mode and owner carry over, and a
// file the user could not write is refused, left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/output_target.h"

namespace {

namespace fs = std::filesystem;

class WholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("nulvane_whole_file_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Make(const char* name, mode_t mode) {
    const std::string path = (dir / name).string();
    std::ofstream(path) << "old";
    ::chmod(path.c_str(), mode);
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static struct stat Stat(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
  }
  fs::path dir;
};

TEST_F(WholeFile, KeepsTheOldFilesMode) {
  for (mode_t mode : {0600, 0640, 0755, 0664}) {
    const std::string path = Make("a.png", mode);
    std::string reason;
    ASSERT_TRUE(WriteWholeFile(path, "new", 3, reason)) << reason;
    EXPECT_EQ(Read(path), "new");
    EXPECT_EQ(Stat(path).st_mode & 07777, mode) << std::oct << mode;
  }
}

TEST_F(WholeFile, KeepsTheOldFilesOwnerWhereAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const std::string path = Make("theirs.png", 0644);
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  std::string reason;
  ASSERT_TRUE(WriteWholeFile(path, "new", 3, reason)) << reason;
  EXPECT_EQ(Stat(path).st_uid, 65534u);
  EXPECT_EQ(Stat(path).st_gid, 65534u);
  EXPECT_EQ(Stat(path).st_mode & 07777, 0644u);
}

// Root included: what its owner made read-only stays as it is.
TEST_F(WholeFile, RefusesAFileTheUserCouldNotWrite) {
  const std::string path = Make("ro.png", 0444);
  std::string reason;
  EXPECT_FALSE(WriteWholeFile(path, "new", 3, reason));
  EXPECT_EQ(reason, "the file is read-only");
  EXPECT_EQ(Read(path), "old");
  EXPECT_EQ(Stat(path).st_mode & 07777, 0444u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // A new name in the same folder is written as usual.
  EXPECT_TRUE(WriteWholeFile((dir / "new.png").string(), "new", 3, reason)) << reason;
}

}  // namespace
