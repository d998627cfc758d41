// The capture's frames set: whole or untouched through a kill at any step
// of its commit, and what a kill left resolved by the next run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "host/capture/frame_set.h"
#include "host/capture/output_file.h"

namespace {

namespace fs = std::filesystem;

using TListing = std::map<std::string, std::string>;  // name: contents

// Every entry of a folder, hidden ones included; a folder's contents as
// "<folder>".
TListing Listing(const fs::path& dir, bool with_marker = true) {
  TListing listing;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!with_marker && name == ".nulvane-capture-set") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    listing[name] = entry.is_directory() ? "<folder>"
                                         : std::string(std::istreambuf_iterator<char>(in), {});
  }
  return listing;
}

// A run's set of `frames` frames whose bytes name `tag`, committed.
void WriteSet(const fs::path& dir, const std::string& tag, int frames) {
  TRunOutputs outputs;
  TFrameSet& set = outputs.AddFrames(dir.string());
  for (int i = 0; i < frames; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", i);
    const std::string bytes = tag + " " + name;
    set.WriteFile(name, bytes.data(), bytes.size());
    set.AppendJsonl(bytes + "\n");
  }
  outputs.CommitAll();
}

// The next run into the folder, stopped at once: it resolves what a killed
// run left and keeps nothing of its own.
void StopAtOnce(const fs::path& dir) {
  TRunOutputs outputs;
  outputs.AddFrames(dir.string());
  outputs.Abandon();
}

class FrameSet : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::temp_directory_path() / ("nulvane_frame_set_" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    dir = base / "frames";
  }
  void TearDown() override { fs::remove_all(base); }
  fs::path base, dir;
};

int steps_left = 0;

// A run that replaces a set of 5 frames with one of 3 is killed at each
// step of its commit in turn, until one runs to the end. Right after the
// kill the folder holds the whole old set or the whole new one; the next
// run leaves that same set, and nothing else beside it.
TEST_F(FrameSet, AKillAtAnyStepOfTheCommitLeavesAWholeSet) {
  WriteSet(base / "want-old", "old", 5);
  WriteSet(base / "want-new", "new", 3);
  const TListing old_set = Listing(base / "want-old"), new_set = Listing(base / "want-new");
  fs::remove_all(base / "want-old");
  fs::remove_all(base / "want-new");
  bool saw_old = false, saw_new = false, finished = false;
  for (int step = 1; !finished && step < 1000; ++step) {
    fs::remove_all(dir);
    WriteSet(dir, "old", 5);
    const pid_t child = fork();
    if (child == 0) {
      steps_left = step;
      FramesCommitStep = [] {
        if (--steps_left == 0) raise(SIGKILL);
      };
      WriteSet(dir, "new", 3);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ASSERT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;

    const TListing killed = Listing(dir, false);
    EXPECT_TRUE(killed == old_set || killed == new_set) << "killed at step " << step;
    StopAtOnce(dir);
    const TListing next = Listing(dir);
    EXPECT_EQ(next, killed) << "after the next run, killed at step " << step;
    EXPECT_EQ(Listing(base), (TListing{{"frames", "<folder>"}})) << "left beside, step " << step;
    saw_old |= next == old_set;
    saw_new |= next == new_set;
  }
  EXPECT_TRUE(finished);
  EXPECT_TRUE(saw_old && saw_new) << "kills before the swap and after it";
}

// What a killed run leaves, by its marker: a new set that never got in goes;
// an old set swapped out goes once its replacement is in place, and comes
// back when it is the only copy (a kill between moving it aside and moving
// the new one in, where a file system cannot swap in one rename).
TEST_F(FrameSet, LeftoversAreResolvedByTheirMarkers) {
  auto leftover = [&](const std::string& suffix, const std::string& marker) {
    const fs::path path = base / (".nulvane-capture-" + suffix + ".part");
    fs::create_directories(path);
    std::ofstream(path / "000000.png") << suffix;
    std::ofstream(path / ".nulvane-capture-set") << marker;
    return path;
  };
  // The only copy of the old set: put back.
  leftover("aaaaaa", "old frames\n");
  leftover("bbbbbb", "new frames\n");
  StopAtOnce(dir);
  EXPECT_EQ(Listing(dir), (TListing{{"000000.png", "aaaaaa"}}));
  EXPECT_EQ(Listing(base), (TListing{{"frames", "<folder>"}}));

  // Replaced: the old set goes, the new one stays as it is.
  std::ofstream(dir / ".nulvane-capture-set") << "new frames\n";
  leftover("cccccc", "old frames\n");
  StopAtOnce(dir);
  EXPECT_EQ(Listing(dir), (TListing{{"000000.png", "aaaaaa"}}));
  EXPECT_EQ(Listing(base), (TListing{{"frames", "<folder>"}}));

  // An old set whose folder holds something that is not its replacement
  // is left alone: it may be the only copy.
  const fs::path kept = leftover("dddddd", "old frames\n");
  StopAtOnce(dir);
  EXPECT_TRUE(fs::exists(kept / "000000.png"));
}

}  // namespace
