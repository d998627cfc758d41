// The show's module: the committed file is what the score builds, the build
// embeds that file, and the tune keeps to what the show needs of it.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "pc/clock.h"
#include "tools/music/module.h"
#include "tools/music/roll.h"
#include "tools/music/score.h"

#ifdef NULVANE_HAVE_ADPLUG
#include <adplug/hsc.h>
#include <adplug/silentopl.h>
#include <binstr.h>
#endif

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<uint8_t> CommittedModule() {
  const std::string bytes = ReadFile(NULVANE_SOURCE_DIR "/assets/music.hsc");
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> EmbeddedModule() {
  return {MusicModule, MusicModule + kMusicModuleBytes};
}

TEST(MusicModule, CommittedFileIsWhatTheScoreBuilds) {
  const std::string path = NULVANE_SOURCE_DIR "/assets/music/score.txt";
  const auto built = BuildModule(ParseScore(ReadFile(path), path));
  EXPECT_TRUE(built == CommittedModule())
      << "assets/music.hsc is stale: rebuild it from the score";
}

TEST(MusicModule, BuildEmbedsTheCommittedFile) {
  EXPECT_TRUE(EmbeddedModule() == CommittedModule());
}

// The ticks of the first row the tune plays, as its pace effect sets them.
int FirstRowTicks(const hsc::TModule& m) {
  int ticks = 2;
  for (int c = 0; c < hsc::kChannels; ++c) {
    const hsc::TCell cell = m.Patterns[m.Orders[0]][c];
    if (!(cell.Note & hsc::kInstrumentFlag) && (cell.Effect >> 4) == 0xF) ticks = (cell.Effect & 15) + 1;
  }
  return ticks;
}

TEST(MusicModule, LayoutIsTheShows) {
  const auto bytes = EmbeddedModule();
  ASSERT_EQ(bytes.size(), 11955u);
  const hsc::TModule m = hsc::ReadModule(bytes);
  EXPECT_EQ(m.Patterns.size(), 9u);
  ASSERT_FALSE(m.Orders.empty());
  for (std::size_t i = m.Orders.size(); i < 51; ++i) EXPECT_EQ(bytes[1536 + i], 0xFF) << i;
  // The tune's own pace from the very first row, never the player's default
  // of two ticks a row.
  EXPECT_NE(FirstRowTicks(m), 2);
}

TEST(MusicModule, AllNineChannelsPlayAndEveryPatternGivesBackTheInstruments) {
  // Patterns are reused in any order, so each must end with channel n on
  // instrument n, the state the tune starts in.
  const hsc::TModule m = hsc::ReadModule(EmbeddedModule());
  std::set<int> sounding;
  for (std::size_t p = 0; p < m.Patterns.size(); ++p) {
    int instrument[hsc::kChannels];
    for (int c = 0; c < hsc::kChannels; ++c) instrument[c] = c;
    for (int i = 0; i < hsc::kRows * hsc::kChannels; ++i) {
      const hsc::TCell cell = m.Patterns[p][i];
      if (cell.Note & hsc::kInstrumentFlag) instrument[i % 9] = cell.Effect;
      else if (cell.Note && cell.Note != hsc::kKeyOff) sounding.insert(i % 9);
    }
    for (int c = 0; c < hsc::kChannels; ++c)
      EXPECT_EQ(instrument[c], c) << "pattern " << p << " channel " << c;
  }
  EXPECT_EQ(sounding.size(), 9u);
}

TEST(MusicModule, OneRoundOutlastsTheShowWithoutStartingAgain) {
  // The show without a key lasts 259.5 s; the close fades out before its end,
  // and the round runs on in silence past it, so the player never wraps round
  // to the intro while the show still plays.
  const TTimeline line = PlayThrough(hsc::ReadModule(EmbeddedModule()));
  const double seconds = line.TotalTicks * 65536.0 / pc::kTimerHz;  // the PC timer's ticks
  EXPECT_GE(seconds, 260.0);
  EXPECT_LE(seconds, 268.0);
}

TEST(MusicModule, EveryRowOfEveryPatternPlaysAndNoPatternTwiceInARow) {
  // Nine patterns are all the module holds: a pattern cut short by a break
  // wastes rows, and one played twice running is heard as a loop.
  const hsc::TModule m = hsc::ReadModule(EmbeddedModule());
  const TTimeline line = PlayThrough(m);
  std::set<int> played;
  for (std::size_t o = 0; o < line.OrderPattern.size(); ++o) {
    played.insert(line.OrderPattern[o]);
    EXPECT_EQ(line.RowStartTick[o].size(), static_cast<std::size_t>(hsc::kRows)) << "order " << o;
    if (o > 0) {
      EXPECT_NE(line.OrderPattern[o], line.OrderPattern[o - 1]) << "order " << o;
    }
  }
  EXPECT_EQ(played.size(), m.Patterns.size());
}

#ifdef NULVANE_HAVE_ADPLUG
// Hands the player a module held in memory, as the show does.
class TMemoryProvider : public CFileProvider {
 public:
  explicit TMemoryProvider(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  binistream* open(std::string) const override {
    auto* stream = new binisstream(const_cast<uint8_t*>(bytes_.data()), bytes_.size());
    stream->setFlag(binio::BigEndian, false);
    return stream;
  }
  void close(binistream* f) const override { delete f; }

 private:
  std::vector<uint8_t> bytes_;
};

TEST(MusicModule, AdPlugLoadsItFromMemoryAndPlaysItThrough) {
  CSilentopl opl;
  ChscPlayer player(&opl);
  ASSERT_TRUE(player.load("music.hsc", TMemoryProvider(EmbeddedModule())));
  const hsc::TModule m = hsc::ReadModule(EmbeddedModule());
  EXPECT_EQ(player.getorders(), m.Orders.size());
  EXPECT_EQ(player.getpatterns(), 9u);
  EXPECT_EQ(player.getinstruments(), 10u);
  int ticks = 1;
  while (player.update() && ticks < 100000) ++ticks;
  // The last update wraps round to the first order and reports the end; the
  // player's count of ticks, through every pattern break and change of
  // pace, is the one the piano roll and the form are drawn from.
  EXPECT_EQ(ticks - 1, PlayThrough(m).TotalTicks);
  EXPECT_EQ(player.getspeed(), static_cast<unsigned>(FirstRowTicks(m)));
}
#endif

}  // namespace
