#include "host/fm/fm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "host/fm/tests/hsc_builder.h"

namespace {

// An OPL chip that writes down what is done to it, one line per call.
class LoggingOpl final : public Copl {
 public:
  void write(int reg, int val) override {
    char line[16];
    std::snprintf(line, sizeof line, "%02x %02x\n", reg, val);
    log += line;
  }
  void init() override { log += "init\n"; }
  void update(short* buf, int samples) override {
    log += "render " + std::to_string(samples) + "\n";
    std::fill(buf, buf + 2 * samples, static_cast<short>(1000));
  }
  std::string log;
};

// A player that only counts its ticks.
class CountingPlayer final : public CPlayer {
 public:
  explicit CountingPlayer(Copl* opl) : CPlayer(opl) {}
  bool load(const std::string&, const CFileProvider&) override { return true; }
  bool update() override { return ++ticks < end_after; }
  void rewind(int) override {}
  float getrefresh() override { return 18.2f; }
  std::string gettype() override { return "counting"; }
  uint64_t ticks = 0;
  uint64_t end_after = ~uint64_t{0};
};

std::string ReadAll(binistream* stream) {
  std::string out;
  while (true) {
    const auto byte = stream->readInt(1);
    if (stream->error()) break;
    out += static_cast<char>(byte);
  }
  return out;
}

TEST(MemoryFileProvider, HandsOutTheBytesUnderItsOwnNameOnly) {
  const uint8_t bytes[] = {'H', 'S', 'C', 0, 0xFF, 7};
  const MemoryFileProvider provider("music.hsc", bytes, sizeof bytes);

  binistream* stream = provider.open("music.hsc");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(CFileProvider::filesize(stream), sizeof bytes);
  EXPECT_EQ(ReadAll(stream), std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  provider.close(stream);

  EXPECT_EQ(provider.open("other.hsc"), nullptr);
  EXPECT_TRUE(CFileProvider::extension(provider.Name(), ".hsc"));
}

TEST(LoadHscSong, LoadsTheEmbeddedModule) {
  auto song = LoadHscSong(MusicModule, kMusicModuleBytes, 48000, kUnityGainQ16);
  ASSERT_NE(song, nullptr);
  std::vector<int16_t> buffer(2 * 4800);
  song->Renderer->Render(buffer.data(), 4800);
  EXPECT_EQ(song->Renderer->Ticks(), 2u);  // at 0 and at 2636 samples
}

TEST(LoadHscSong, RefusesWhatIsNotAModule) {
  // Shorter than instruments, orders and a single pattern.
  const std::vector<uint8_t> stub(1587 + 100, 0);
  EXPECT_EQ(LoadHscSong(stub.data(), stub.size(), 48000, kUnityGainQ16), nullptr);
}

// Ticks as the PC timer interrupts, 1,193,182 / 65,536 times a second,
// counted in rendered samples however the device slices its buffers: tick n
// falls at floor(n * 65,536 * rate / 1,193,182), whatever rate the player
// itself reports (AdPlug says 18.2, which drifts 93 ms over a show).
TEST(FmRenderer, TicksThePlayerAtThePcTimersRateOfRenderedSamples) {
  const struct {
    uint32_t Rate;
    uint64_t Frames;
    uint64_t Ticks;
  } cases[] = {
      {1193182, 1, 1},        // tick 0 comes before the first sample
      {1193182, 65536, 1},    // a sample a timer clock: tick 1 is due at sample 65,536
      {1193182, 65537, 2},
      {48000, 2636, 1},       // 65,536 * 48,000 / 1,193,182 = 2636.48
      {48000, 2637, 2},
      {48000, 48000 * 60, 1093},     // a minute: 1092.39 ticks, 1093 begun
      {44100, 44100 * 3600, 65544},  // an hour at CD rate: 65,543.4 (18.2 Hz: 65,520)
  };
  for (const auto& c : cases) {
    for (size_t chunk : {size_t{512}, size_t{1}, size_t{4096 + 7}}) {
      if (c.Frames > 1'000'000 && chunk < 512) continue;  // an hour one sample at a time is slow
      SCOPED_TRACE(testing::Message() << c.Rate << " Hz, " << c.Frames << " frames, chunks of "
                                      << chunk);
      struct SilentOpl final : Copl {
        void write(int, int) override {}
        void init() override {}
        void update(short* buf, int samples) override {
          std::fill(buf, buf + 2 * samples, static_cast<short>(0));
        }
      } opl;
      CountingPlayer player(&opl);
      FmRenderer renderer(opl, player, c.Rate, kUnityGainQ16);
      std::vector<int16_t> buffer(2 * chunk);
      for (uint64_t done = 0; done < c.Frames;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, c.Frames - done));
        renderer.Render(buffer.data(), n);
        done += n;
      }
      EXPECT_EQ(player.ticks, c.Ticks);
      EXPECT_EQ(renderer.Ticks(), c.Ticks);
    }
  }
}

TEST(FmRenderer, PlaysOnPastTheEndOfTheSong) {
  LoggingOpl opl;
  CountingPlayer player(&opl);
  player.end_after = 3;
  FmRenderer renderer(opl, player, 18200, kUnityGainQ16);
  std::vector<int16_t> buffer(2 * 10'000);
  renderer.Render(buffer.data(), 10'000);
  EXPECT_TRUE(renderer.SongEnded());
  EXPECT_EQ(player.ticks, 11u);  // a tick every 999.6 samples, the eleventh at 9996
}

TEST(ApplyGain, ScalesRoundsAndSaturates) {
  int16_t samples[] = {0, 1000, -1000, 20000, -20000, 32767, -32768, 3};
  ApplyGain(samples, 8, kUnityGainQ16 * 3 / 2);
  const int16_t expected[] = {0, 1500, -1500, 30000, -30000, 32767, -32768, 5};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(samples[i], expected[i]) << i;

  int16_t same[] = {123, -456};
  ApplyGain(same, 2, kUnityGainQ16);
  EXPECT_EQ(same[0], 123);
  EXPECT_EQ(same[1], -456);
}

TEST(GainForPeak, BringsThePeakJustUnderFullScale) {
  EXPECT_EQ(GainForPeak(0), kUnityGainQ16);
  for (int peak : {4000, 9000, 16000, 29490, 32767}) {
    const int32_t gain = GainForPeak(peak);
    const int64_t loudest = (static_cast<int64_t>(peak) * gain + 32768) >> 16;
    EXPECT_GE(loudest, 29000) << peak;
    EXPECT_LE(loudest, 29500) << peak;
  }
  EXPECT_EQ(GainForPeak(10), 8 * kUnityGainQ16);  // near silence is not blown up
}

// The first ticks of a two-row song, as register writes. Instrument 0 is
// set on every channel at load (the player gives channel n instrument n);
// row 0 plays C in octave 4 on channel 0, row 1 keys it off and sets
// channel 1's volume. At 18,200 samples a second a tick is 999.6 samples
// (ticks 1 and 2 fall at samples 999 and 1999), and at the default speed a
// row lasts two ticks.
TEST(HscPlayback, FirstTicksWriteTheExpectedRegisters) {
  HscBuilder module(1);
  // Carrier then modulator: characteristics, levels, attack/decay,
  // sustain/release; feedback/connection; waveforms; fine tune (high nibble).
  // Bit 6 of the level bytes is stored flipped into bit 7 by the player.
  module.Instrument(0, {0x21, 0x31, 0x4F, 0x00, 0xF2, 0xF3, 0x45, 0x56, 0x0E, 0x01, 0x02, 0x20})
      .Orders({0x00, 0xFF})
      .Cell(0, 0, 0, 49, 0x00)   // C-4: semitone 48, frequency number 363 + fine tune 2
      .Cell(0, 1, 0, 0x7F, 0x00) // key off
      .Cell(0, 1, 1, 0, 0xC5);   // channel 1 volume 5 (level 5 << 2)

  auto logging = std::make_unique<LoggingOpl>();
  LoggingOpl* opl = logging.get();
  auto song = LoadHscSong(module.Bytes().data(), module.Bytes().size(), 18200, kUnityGainQ16,
                          std::move(logging));
  ASSERT_NE(song, nullptr);

  // Load: reset, waveform select on, CSM off, no rhythm; then instrument
  // n on channel n, channel 0 first.
  const std::string kLoadStart =
      "init\n01 20\n08 80\nbd 00\n"
      "b0 00\nc0 0e\n23 21\n20 31\n63 f2\n60 f3\n83 45\n80 56\ne3 01\ne0 02\n43 cf\n40 00\n"
      "b1 00\nc1 00\n24 00\n21 00\n";
  EXPECT_EQ(opl->log.substr(0, kLoadStart.size()), kLoadStart);
  EXPECT_EQ(std::count(opl->log.begin(), opl->log.end(), '\n'), 4 + 9 * 12);
  opl->log.clear();

  std::vector<int16_t> buffer(2 * 700);
  for (int i = 0; i < 4; ++i) song->Renderer->Render(buffer.data(), i < 3 ? 700 : 400);
  EXPECT_EQ(opl->log,
            "b0 00\na0 6d\nb0 31\n"  // tick 0, row 0: key on, block 4, F-number 16Dh
            "render 700\n"
            "render 299\n"           // tick 1 at sample 999: nothing to do
            "render 401\n"
            "render 599\n"
            "b0 11\n44 14\n"         // tick 2 at 1999, row 1: key off, volume
            "render 101\n"
            "render 400\n");
}

}  // namespace
