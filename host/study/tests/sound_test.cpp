// The study's music: a seek reaches the same place as playing there, a
// muted channel is not heard, and levels come from what the chip renders.

#include "host/study/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "assets/assets.h"
#include "host/fm/fm.h"

namespace {

constexpr uint32_t kRate = 48000;

std::vector<int16_t> Play(study::Sound& s, size_t frames) {
  std::vector<int16_t> out(2 * frames);
  for (size_t at = 0; at < frames; at += 1024) {
    const size_t n = std::min<size_t>(1024, frames - at);
    s.Render(out.data() + 2 * at, n);
  }
  return out;
}

double Rms(const std::vector<int16_t>& v, size_t from) {
  double sum = 0;
  for (size_t i = from; i < v.size(); ++i) sum += static_cast<double>(v[i]) * v[i];
  return std::sqrt(sum / static_cast<double>(v.size() - from));
}

TEST(StudySound, SeekReachesWherePlayingGetsAndSoundsLikeIt) {
  for (const double seconds : {0.0, 7.3, 61.0, 200.5}) {
    const auto frames = static_cast<uint64_t>(seconds * kRate);
    study::Sound played, sought;
    ASSERT_TRUE(played.Load(MusicModule, kMusicModuleBytes, kRate, kUnityGainQ16));
    ASSERT_TRUE(sought.Load(MusicModule, kMusicModuleBytes, kRate, kUnityGainQ16));
    Play(played, frames);
    ASSERT_TRUE(sought.Seek(frames));
    // The same notes reached the chip on the way.
    EXPECT_EQ(sought.KeyOns(), played.KeyOns()) << seconds;
    // And what follows is the same music: as loud, within a factor, once
    // the notes struck at the seek have sounded for a moment.
    const auto a = Play(played, kRate), b = Play(sought, kRate);
    EXPECT_EQ(sought.KeyOns(), played.KeyOns()) << seconds;
    const double ra = Rms(a, kRate / 2), rb = Rms(b, kRate / 2);
    EXPECT_GT(rb, 0.5 * ra) << seconds;
    EXPECT_LT(rb, 2.0 * ra) << seconds;
  }
}

TEST(StudySound, MutedChannelIsNotHeardAndComesBack) {
  study::Sound s;
  ASSERT_TRUE(s.Load(MusicModule, kMusicModuleBytes, kRate, kUnityGainQ16));
  s.Seek(60 * kRate);
  Play(s, kRate);
  auto peaks = s.TakePeaks();
  const int ch = static_cast<int>(std::max_element(peaks.begin(), peaks.end()) - peaks.begin());
  ASSERT_GT(peaks[ch], 0);
  s.SetMute(1u << ch);
  const auto before = s.KeyOns();
  Play(s, kRate / 2);  // its release
  s.TakePeaks();
  Play(s, 2 * kRate);
  peaks = s.TakePeaks();
  // A silent operator puts out 0 or -1 (the sine's sign on no amplitude).
  EXPECT_LE(peaks[ch], 1);
  EXPECT_EQ(s.KeyOns()[ch], before[ch]);
  int others = 0;
  for (int c = 0; c < 9; ++c) others += c != ch && peaks[c] > 100;
  EXPECT_GT(others, 0);
  s.SetMute(0);
  Play(s, 3 * kRate);
  EXPECT_GT(s.TakePeaks()[ch], 100);
  EXPECT_GT(s.KeyOns()[ch], before[ch]);
}

TEST(StudySound, RendersSilenceWithoutAModule) {
  study::Sound s;
  std::vector<int16_t> out(2 * 256, 123);
  s.Render(out.data(), 256);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
  EXPECT_FALSE(s.Seek(1000));
}

}  // namespace
