// The capture host: its command line and what it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <iterator>
#include <unistd.h>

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

namespace {

std::vector<int16_t> ReadWav(const std::string& path, int& rate) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GE(bytes.size(), 44u);
  EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
  EXPECT_EQ(std::string(bytes.data() + 8, 8), "WAVEfmt ");
  uint32_t data_bytes = 0;
  std::memcpy(&rate, bytes.data() + 24, 4);
  std::memcpy(&data_bytes, bytes.data() + 40, 4);
  EXPECT_EQ(data_bytes, bytes.size() - 44);
  std::vector<int16_t> samples((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CaptureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("nulvane_capture_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  int Capture(TCaptureOptions o) {
    o.Quiet = true;
    testing::internal::CaptureStdout();
    const int status = RunCapture(o);
    testing::internal::GetCapturedStdout();
    return status;
  }
  std::filesystem::path dir;
};

TEST_F(CaptureFiles, SoundStartsAndStopsOnTheShowsPages) {
  TCaptureOptions o;
  o.Seed = 9;
  o.KeyAtSeconds = {6.5};
  o.FramesDir = (dir / "frames").string();
  o.Wav = (dir / "music.wav").string();
  ASSERT_EQ(Capture(o), 0);
  int rate = 0;
  const auto samples = ReadWav(o.Wav, rate);
  ASSERT_EQ(rate, 48000);
  std::ifstream jsonl(dir / "frames" / "frames.jsonl");
  size_t pages = 0;
  for (std::string line; std::getline(jsonl, line);) ++pages;
  // 800 samples a page at 60 pages a second; the music starts as the
  // title goes up (after page 0) and stops when the show ends after the
  // last page.
  EXPECT_EQ(samples.size() / 2, pages * 800);
  size_t first = 0;
  while (first < samples.size() && samples[first] == 0) ++first;
  EXPECT_GE(first / 2, 800u);
  EXPECT_LT(first / 2, 800u + 480) << "sound within 10 ms of the music's start";
}

TEST_F(CaptureFiles, TheSameSeedGivesTheSameBytes) {
  auto run = [&](const std::string& name, uint32_t seed) {
    TCaptureOptions o;
    o.Seed = seed;
    o.FromSeconds = 40;
    o.ToSeconds = 44;
    o.Fps = 20;
    o.FramesDir = (dir / name).string();
    o.Wav = (dir / (name + ".wav")).string();
    EXPECT_EQ(Capture(o), 0);
  };
  run("a", 5);
  run("b", 5);
  run("c", 6);
  size_t compared = 0;
  bool any_different = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "a")) {
    const auto name = entry.path().filename();
    EXPECT_EQ(Slurp(entry.path()), Slurp(dir / "b" / name)) << name;
    any_different |= Slurp(entry.path()) != Slurp(dir / "c" / name);
    ++compared;
  }
  EXPECT_EQ(compared, 4u * 20 + 1) << "4 s at 20 pages a second, and frames.jsonl";
  EXPECT_TRUE(any_different) << "another seed, another show";
  EXPECT_EQ(Slurp(dir / "a.wav"), Slurp(dir / "b.wav"));
  EXPECT_EQ(Slurp(dir / "a.wav").size(), 44u + 4 * 48000 * 4);
}

}  // namespace
