// The capture host: its command line and what it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/capture/capture.h"
#include "tools/pngio/indexed_png.h"

namespace {

TEST(CaptureArgs, GoodAndBad) {
  auto ok = ParseCaptureArgs({"--fps", "30", "--seed", "7", "--key-at", "1.5", "--key-at", "3",
                              "--memory", "512", "--frames", "out", "--clock-start", "4294967000"});
  ASSERT_TRUE(std::holds_alternative<TCaptureOptions>(ok));
  const auto& o = std::get<TCaptureOptions>(ok);
  EXPECT_EQ(o.Fps, 30);
  EXPECT_EQ(o.Seed, 7u);
  EXPECT_EQ(o.KeyAtSeconds, (std::vector<double>{1.5, 3}));
  EXPECT_EQ(o.MemoryBytes, 512u * 1024);
  EXPECT_EQ(o.FramesDir, "out");
  EXPECT_EQ(o.ClockStart, 4294967000u);

  const std::vector<std::vector<std::string>> bad = {
      {"--fps"},           {"--fps", "0"},        {"--fps", "60x"},  {"--fps", "-5"},
      {"--seed", "-1"},    {"--seed", "4294967296"}, {"--key-at", "soon"},
      {"--key-at", "-1"},  {"--memory", "0"},     {"--frames", ""},  {"--loud"},
      {"extra"}};
  for (const auto& args : bad) {
    auto r = ParseCaptureArgs(args);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << args[0];
    EXPECT_FALSE(std::get<std::string>(r).empty()) << args[0];
  }
  EXPECT_EQ(std::get<std::string>(ParseCaptureArgs({"--help"})), "");
}

TEST(Capture, WritesEveryPageWithItsDescription) {
  const auto dir = std::filesystem::temp_directory_path() / "nulvane_capture_test";
  std::filesystem::remove_all(dir);
  TCaptureOptions o;
  o.Seed = 4;
  o.FramesDir = dir.string();
  o.KeyAtSeconds = {5.0};
  o.Fps = 30;
  testing::internal::CaptureStdout();
  const int status = RunCapture(o);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "Nulvane in the Real Mode intro by Quarrymoth\nCode by Vessick '96\n");

  std::ifstream jsonl(dir / "frames.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(jsonl, line);) lines.push_back(line);
  // The clock reaches 5 s as page 149 goes up; the next poll finds the key.
  ASSERT_EQ(lines.size(), 150u);
  EXPECT_EQ(lines[0],
            "{\"frame\":0,\"clock\":0,\"scene\":0,\"elapsed\":null,\"incoming\":null,"
            "\"incoming_elapsed\":null,\"transition\":null,\"transition_elapsed\":null}");
  // The opening scene starts as the title goes up, one page into the show.
  EXPECT_EQ(lines[1].rfind("{\"frame\":1,\"clock\":39772,\"scene\":0,\"elapsed\":0,", 0), 0u)
      << lines[1];
  EXPECT_NE(lines[100].find("\"incoming\":1,"), std::string::npos);
  EXPECT_NE(lines[100].find("\"transition\":\"dissolve\""), std::string::npos);
  for (int n : {0, 149}) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", n);
    const TIndexedImage image = ReadIndexedPng((dir / name).string());
    EXPECT_EQ(image.Width, 320);
    EXPECT_EQ(image.Height, 240);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "000150.png"));
  std::filesystem::remove_all(dir);
}

TEST(Capture, UnwritableDirectoryIsAClearError) {
  TCaptureOptions o;
  o.Seed = 1;
  o.FramesDir = "/proc/nulvane/frames";
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunCapture(o), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot write frames to /proc/nulvane/frames"), std::string::npos) << err;
}

}  // namespace
