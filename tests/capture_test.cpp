// The capture host: its command line and what it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <iterator>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "host/capture/capture.h"
#include "host/capture/output_file.h"
#include "host/capture/video.h"
#include "support/output_target.h"
#include "support/indexed_png.h"

namespace {

TEST(CaptureArgs, GoodAndBad) {
  auto ok = ParseCaptureArgs({"--fps", "30", "--seed=7", "--key-at", "1.5", "--key-at=3",
                              "--memory", "512", "--frames", "out", "--clock-start", "4294967000",
                              "--to", "3600", "--sc=8", "--video", "a.mp4", "-q"});
  ASSERT_EQ(ok.Error, "");
  const auto& o = ok.Options;
  EXPECT_EQ(o.Fps, 30);
  EXPECT_EQ(o.Seed, 7u);
  EXPECT_EQ(o.KeyAtSeconds, (std::vector<double>{1.5, 3}));
  EXPECT_EQ(o.MemoryBytes, 512u * 1024);
  EXPECT_EQ(o.FramesDir, "out");
  EXPECT_EQ(o.ClockStart, 4294967000u);
  EXPECT_EQ(o.Scale, 8);
  EXPECT_TRUE(o.Quiet);
  EXPECT_FALSE(o.ToSeconds) << "past the show's end is the show's end";
  EXPECT_EQ(ParseCaptureArgs({"--to", "100.25"}).Options.ToSeconds, 100.25);

  // Each bad command line, and the start of what the user is told.
  const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
      {{"--fps"}, "option '--fps' needs a value"},
      {{"--fps", "0"}, "--fps takes a whole number from 1 to 1000, not '0'"},
      {{"--fps=60x"}, "--fps takes"},
      {{"--fps", "-5"}, "--fps takes"},
      {{"--fps", "0x10"}, "--fps takes"},
      {{"--seed", "-1"}, "--seed takes"},
      {{"--seed", "4294967296"}, "--seed takes"},
      {{"--key-at", "soon"}, "--key-at takes seconds"},
      {{"--key-at", "-1"}, "--key-at takes seconds"},
      {{"--key-at", "0x10"}, "--key-at takes seconds"},
      {{"--key-at", "1e308"}, "--key-at takes seconds"},
      {{"--key-at", "16s"}, "--key-at takes seconds"},
      {{"--key-at", " 16"}, "--key-at takes seconds"},
      {{"--key-at", "nan"}, "--key-at takes seconds"},
      {{"--key-at", "3600"}, "--key-at '3600' is past 3599.5 s"},
      {{"--to", "1e30"}, "--to takes seconds"},
      {{"--from", "259.55"}, "--from '259.55' is at or past the show's end"},
      {{"--from", "300"}, "--from '300' is at or past"},
      {{"--from", "9", "--to", "3"}, "--to must come after --from"},
      {{"--memory", "0"}, "--memory takes"},
      {{"--frames", ""}, "--frames needs a directory"},
      {{"--scale", "9"}, "--scale takes 4 or 8, not '9'"},
      {{"--video", "a.mkv", "--scale", "3"}, "--scale takes 4 or 8, not '3'"},
      {{"--video", "a.avi"}, "--video makes .mp4 or .mkv files, not 'a.avi'"},
      {{"--preset", "slow"}, "--preset takes veryfast, superfast or ultrafast"},
      {{"--loud"}, "unknown option '--loud'"},
      {{"--bogus", "1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--f", "1"}, "ambiguous option '--f' (--fps, --frames, --from)"},
      {{"--quiet=yes"}, "option '--quiet' takes no value"},
      {{"extra"}, "unexpected argument 'extra'"},
      {{"--wav", "a.wav", "--video", "./a.wav.mkv", "--contact-sheet", "a.wav"},
       "--wav and --contact-sheet name the same file"},
      {{"--wav", ".nulvane-capture-abcdef.part"}, "--wav '.nulvane-capture-abcdef....' is a name"},
      // The frames' folder is replaced whole.
      {{"--frames", "out", "--contact-sheet", "out/000001.png"},
       "--contact-sheet 'out/000001.png' is in the frames' folder, which is replaced whole"},
      {{"--frames", "out/", "--wav", "./out/sub/a.wav"}, "--wav './out/sub/a.wav' is in the frames' folder"},
      {{"--frames", "."}, "--frames '.' holds the current folder"},
      {{"--frames", ".."}, "--frames '..' holds the current folder"},
      // Each output is one file: a second name would drop the first.
      {{"--wav", "a.wav", "--wav", "b.wav"}, "--wav is given twice ('a.wav' and 'b.wav')"},
      {{"--frames", "a", "--fra=b"}, "--frames is given twice ('a' and 'b')"},
      {{"--video", "a.mp4", "--video", "a.mp4"}, "--video is given twice"},
      {{"--contact-sheet", "a.png", "--contact-sheet", "b.png"}, "--contact-sheet is given twice"},
      {{"--pages-jsonl", "a", "--pages-jsonl", "b"}, "--pages-jsonl is given twice"},
      {{"--fps", std::string(1000, '7')}, "--fps takes a whole number from 1 to 1000, not '777777777777777777777777...'"},
  };
  for (const auto& [args, message] : bad) {
    const TCaptureArgs r = ParseCaptureArgs(args);
    EXPECT_EQ(r.Error.rfind(message, 0), 0u) << args[0] << ": " << r.Error;
  }
  EXPECT_TRUE(ParseCaptureArgs({"--help"}).Help);
  EXPECT_TRUE(ParseCaptureArgs({"-V"}).Version);
  EXPECT_TRUE(ParseCaptureArgs({"--vers"}).Version);
}

// Every option the parser takes is in the help, with its default.
TEST(CaptureArgs, HelpListsEveryOption) {
  const std::string help = kCaptureUsage;
  for (const char* option : {"--fps=N", "--seed=N", "--key-at=SECONDS", "--memory=KB", "--frames=DIR",
                             "--contact-sheet=FILE", "--pages-jsonl=FILE", "--video=FILE", "--wav=FILE", "--scale=N",
                             "--preset=NAME", "--from=SECONDS", "--to=SECONDS", "--clock-start=N",
                             "--quiet", "--help", "--version"}) {
    const size_t at = help.find(option);
    ASSERT_NE(at, std::string::npos) << option;
    const std::string name = std::string(option).substr(0, std::string(option).find('='));
    EXPECT_TRUE(ParseCaptureArgs({name.size() > 2 && std::string(option).find('=') != std::string::npos
                                      ? name + "=x" : name}).Error.find("unknown") == std::string::npos)
        << option;
  }
  for (const char* fact : {"(default 60)", "4 (1280x960,", "(default 1024)", "(default 0)",
                           "the default", "(default: the time"})
    EXPECT_NE(help.find(fact), std::string::npos) << fact;
  // The video's measured bounds, as the test of the decoded pixels holds them.
  EXPECT_NE(help.find("within " + std::to_string(kMp4WorstLevels) + " levels of the page in an MP4 and " +
                      std::to_string(kMkvWorstLevels) + " in\n"),
            std::string::npos);
}

TEST(Capture, WritesEveryPageWithItsDescription) {
  const auto dir = std::filesystem::temp_directory_path() / "nulvane_capture_test";
  std::filesystem::remove_all(dir);
  TCaptureOptions o;
  o.Seed = 4;
  o.FramesDir = dir.string();
  o.PagesJsonl = dir.string() + ".jsonl";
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
  // The same lines alone, without the pictures.
  std::ifstream alone(o.PagesJsonl);
  std::ifstream with_frames(dir / "frames.jsonl");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(alone), {}),
            std::string(std::istreambuf_iterator<char>(with_frames), {}));
  std::filesystem::remove_all(dir);
  std::filesystem::remove(o.PagesJsonl);
}

TEST(Capture, UnwritableDirectoryIsAClearError) {
  TCaptureOptions o;
  o.Seed = 1;
  o.FramesDir = "/proc/nulvane/frames";
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunCapture(o), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot write frames to /proc/nulvane/frames: No such file or directory"), std::string::npos) << err;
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

// --from between two pages: the first page written is the first one up
// after it, and the sound starts at that page too, not half a page earlier.
TEST_F(CaptureFiles, SoundAndPicturesStartTogetherBetweenTwoPages) {
  TCaptureOptions whole;
  whole.Seed = 7;
  whole.Fps = 1;
  whole.ToSeconds = 20;
  whole.Wav = (dir / "whole.wav").string();
  ASSERT_EQ(Capture(whole), 0);
  TCaptureOptions part = whole;
  part.FromSeconds = 10.5;
  part.Wav = (dir / "part.wav").string();
  part.PagesJsonl = (dir / "part.jsonl").string();
  ASSERT_EQ(Capture(part), 0);

  std::ifstream jsonl(part.PagesJsonl);
  std::vector<std::string> lines;
  for (std::string line; std::getline(jsonl, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 9u) << "pages 11 to 19, each up for a second";
  // Page 11 goes up at 11 s: 11 * 1193182 timer counts.
  EXPECT_NE(lines[0].find("\"clock\":13125002,"), std::string::npos) << lines[0];
  int rate = 0;
  const std::vector<int16_t> all = ReadWav(whole.Wav, rate);
  const std::vector<int16_t> from = ReadWav(part.Wav, rate);
  ASSERT_EQ(from.size(), 2u * 9 * 48000) << "as long as the pictures";
  EXPECT_TRUE(std::equal(from.begin(), from.end(), all.begin() + 2 * 11 * 48000))
      << "the sound of 11 s on";
}

// A show that runs out of memory has written only a part of itself: every
// old output stays as it was.
TEST_F(CaptureFiles, AShowOutOfMemoryKeepsTheOldOutputs) {
  TCaptureOptions o;
  o.Seed = 7;
  o.ToSeconds = 1;
  o.FramesDir = (dir / "frames").string();
  o.Wav = (dir / "old.wav").string();
  o.PagesJsonl = (dir / "old.jsonl").string();
  o.ContactSheet = (dir / "old.png").string();
  ASSERT_EQ(Capture(o), 0);
  std::map<std::string, std::string> before;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) before[entry.path().string()] = Slurp(entry.path());
  o.MemoryBytes = 200 * 1024;
  o.ToSeconds.reset();
  testing::internal::CaptureStderr();
  EXPECT_EQ(Capture(o), 203);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "nulvane-capture: the show ended with status 203; nothing was kept\n");
  std::map<std::string, std::string> after;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) after[entry.path().string()] = Slurp(entry.path());
  EXPECT_EQ(after.size(), before.size());
  EXPECT_TRUE(after == before) << "an output was replaced";
}

}  // namespace

namespace {

// What a program prints on its standard output, read to the end.
std::string ReadCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[1 << 16];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") == 0; }

// An ffmpeg that never reads its input: the capture gives up after the
// stall it allows, says why, and leaves nothing behind.
TEST_F(CaptureFiles, AStalledFfmpegIsGivenUpOn) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const auto bin = dir / "bin";
  std::filesystem::create_directories(bin);
  {
    std::ofstream script(bin / "ffmpeg");
    script << "#!/bin/sh\ncase \"$*\" in *-version*) exit 0 ;; esac\nexec sleep 60\n";
  }
  std::filesystem::permissions(bin / "ffmpeg", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  TCaptureOptions o;
  o.Seed = 1;
  o.Video = (dir / "show.mp4").string();
  o.FfmpegStall = std::chrono::milliseconds(1000);
  testing::internal::CaptureStderr();
  const int status = Capture(o);
  const std::string err = testing::internal::GetCapturedStderr();
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("ffmpeg took nothing for 1 s making the pictures of " + o.Video), std::string::npos) << err;
  std::filesystem::remove_all(bin);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// Every pixel of the video, decoded, against the exact page it shows: the
// frames of the same run, at every scale offered for each container, over a
// text page, dots, and the hardest pages for the encoder, a dissolve and a
// wipe at 60 fps. The bounds are those the help states. Each container,
// scale and range is a case of its own, so that they run side by side.
struct TVideoCase {
  const char* Container;
  int Scale;
  uint32_t Seed;
  int Fps;
  double From, To;
  const char* What;
};

void PrintTo(const TVideoCase& c, std::ostream* os) {
  *os << c.Container << " at " << c.Scale << "x, " << c.What;
}

std::vector<TVideoCase> VideoCases() {
  struct Range { uint32_t Seed; int Fps; double From, To; const char* What; };
  const Range ranges[] = {
      // Cyan and white text on a red plasma with a grey picture; green dots.
      {2, 10, 176, 177, "text"}, {2, 10, 75, 75.5, "dots"},
      // The worst page of the whole show in the MP4, and the MKV's.
      {7, 60, 155.6, 155.9, "dissolve"}, {7, 60, 27.8, 28.1, "wipe"}};
  std::vector<TVideoCase> cases;
  for (const char* container : {"mp4", "mkv"})
    for (int scale = 1; scale <= 8; ++scale)
      if (ScaleOffered(scale))
        for (const Range& r : ranges)
          cases.push_back({container, scale, r.Seed, r.Fps, r.From, r.To, r.What});
  return cases;
}

class VideoPixels : public CaptureFiles, public ::testing::WithParamInterface<TVideoCase> {};

TEST_P(VideoPixels, DecodeToTheExactPictures) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const TVideoCase& c = GetParam();
  const int scale = c.Scale;
  const int bound = std::string(c.Container) == "mp4" ? kMp4WorstLevels : kMkvWorstLevels;
  TCaptureOptions o;
  o.Seed = c.Seed;
  o.Fps = c.Fps;
  o.FromSeconds = c.From;
  o.ToSeconds = c.To;
  o.Scale = scale;
  o.FramesDir = (dir / "frames").string();
  o.Video = (dir / ("show." + std::string(c.Container))).string();
  ASSERT_EQ(Capture(o), 0);
  const std::string exact = ReadCommand("ffmpeg -v error -i '" + o.FramesDir +
                                        "/%06d.png' -f rawvideo -pix_fmt rgb24 -");
  // Every frame as it is in the file, none repeated or dropped on the way
  // to a constant rate.
  const std::string video = ReadCommand("ffmpeg -v error -i 'file:" + o.Video +
                                        "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
  const size_t page = 320 * 240 * 3, frames = exact.size() / page;
  ASSERT_GT(frames, 4u);
  ASSERT_EQ(video.size(), frames * page * scale * scale);
  int worst = 0;
  size_t off = 0;  // pixels more than a few levels off
  for (size_t f = 0; f < frames; ++f)
    for (int y = 0; y < 240 * scale; ++y)
      for (int x = 0; x < 320 * scale; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          const int want = static_cast<uint8_t>(exact[f * page + ((y / scale) * 320 + x / scale) * 3 + ch]);
          const int got = static_cast<uint8_t>(
              video[f * page * scale * scale + (static_cast<size_t>(y) * 320 * scale + x) * 3 + ch]);
          const int d = std::abs(want - got);
          worst = std::max(worst, d);
          off += d > 10;
        }
  std::printf("%s at %dx, %s: at most %d levels off (%zu samples over 10)\n", c.Container, scale,
              c.What, worst, off);
  EXPECT_LE(worst, bound);
}

INSTANTIATE_TEST_SUITE_P(EveryScale, VideoPixels, ::testing::ValuesIn(VideoCases()),
                         [](const ::testing::TestParamInfo<TVideoCase>& info) {
                           return std::string(info.param.Container) + "_x" +
                                  std::to_string(info.param.Scale) + "_" + info.param.What;
                         });

}  // namespace

namespace {

// A sweep of leftovers running beside a live run never takes one of its
// temporaries: each is locked before anyone can see its name.
TEST_F(CaptureFiles, ASweepNeverTakesALiveTemporary) {
  std::atomic<bool> stop{false};
  std::thread sweeper([&] {
    while (!stop) ClearLeftovers(dir.string());
  });
  int lost = 0;
  for (int i = 0; i < 3000 && lost == 0; ++i) {
    TOutputFile file((dir / "show.wav").string());
    lost += !std::filesystem::exists(file.TempPath());
  }
  stop = true;
  sweeper.join();
  EXPECT_EQ(lost, 0) << "a sweep removed a temporary its writer still held";
}

std::vector<int16_t> Decode(const std::string& video) {
  const std::string raw = ReadCommand("ffmpeg -v error -i 'file:" + video +
                                      "' -map 0:a -f s16le -ac 2 -ar 48000 -");
  std::vector<int16_t> samples(raw.size() / 2);
  std::memcpy(samples.data(), raw.data(), samples.size() * 2);
  return samples;
}

// The lag (in sample frames) at which `got` best matches `want`, left
// channels, over the first `frames` of the show.
int BestLag(const std::vector<int16_t>& want, const std::vector<int16_t>& got, int frames,
            int most) {
  int best = 0;
  double best_sum = -1e300;
  for (int lag = -most; lag <= most; ++lag) {
    double sum = 0;
    for (int i = most; i < frames; ++i)
      if (i + lag >= 0 && 2 * static_cast<size_t>(i + lag) < got.size())
        sum += static_cast<double>(want[2 * i]) * got[2 * (i + lag)];
    if (sum > best_sum) best_sum = sum, best = lag;
  }
  return best;
}

// The MP4's sound sits where the WAV's does (no encoder delay), and its
// frames all last exactly 1/fps.
TEST_F(CaptureFiles, TheMp4KeepsTheWavsTimingAndAConstantFrameRate) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  for (int fps : {60, 70}) {
    TCaptureOptions o;
    o.Seed = 7;
    o.Fps = fps;
    o.ToSeconds = 3;
    o.Video = (dir / "show.mp4").string();
    o.Wav = (dir / "show.wav").string();
    ASSERT_EQ(Capture(o), 0);
    int rate = 0;
    const std::vector<int16_t> wav = ReadWav(o.Wav, rate);
    const std::vector<int16_t> decoded = Decode(o.Video);
    ASSERT_GT(decoded.size(), 2u * 48000);
    // The first note 59.3 ms in, and the 2 s after it.
    EXPECT_EQ(BestLag(wav, decoded, 2 * 48000, 2048), 0) << fps << " fps";

    const std::string probe = ReadCommand(
        "ffprobe -v error -select_streams v -show_entries stream=r_frame_rate,avg_frame_rate "
        "-of csv=p=0 'file:" + o.Video + "'");
    const std::string rate_text = std::to_string(fps) + "/1";
    EXPECT_EQ(probe, rate_text + "," + rate_text + "\n");
    std::istringstream durations(ReadCommand(
        "ffprobe -v error -select_streams v -show_entries packet=duration -of csv=p=0 'file:" +
        o.Video + "'"));
    std::set<std::string> distinct;
    size_t packets = 0;
    for (std::string line; std::getline(durations, line); ++packets) distinct.insert(line);
    EXPECT_EQ(packets, static_cast<size_t>(3 * fps));
    EXPECT_EQ(distinct.size(), 1u) << fps << " fps: frames of " << distinct.size() << " durations";
  }
}

}  // namespace

namespace {

// Paths in messages: ordinary ones as they are, anything a terminal could
// act on written out.
TEST(CaptureMessages, PathsAreQuotedWhenTheyHoldAnythingOdd) {
  const std::pair<std::string, std::string> cases[] = {
      {"out/show-1_a.wav", "out/show-1_a.wav"},
      {"my show.wav", "'my show.wav'"},
      {"a\nb", "'a\\nb'"},
      {"\x1b[31mred", "'\\x1b[31mred'"},
      {"it's", "'it\\'s'"},
      {"back\\slash", "'back\\\\slash'"},
      {"caf\xc3\xa9.wav", "'caf\xc3\xa9.wav'"},       // UTF-8 stays readable
      {"\xc2\x9b" "2J", "'\\xc2\\x9b2J'"},            // but not a C1 control
      {"bad\xff", "'bad\\xff'"},                       // nor a stray byte
      {"", "''"},
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(QuotePath(path), shown) << shown;
}

}  // namespace
