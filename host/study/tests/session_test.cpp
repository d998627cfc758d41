// The study session lands on the pages a straight run of the show shows,
// whatever order it is asked for them in.

#include "host/study/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "display/palette.h"
#include "host/web/page_hash.h"
#include "pc/machine.h"
#include "show/program.h"
#include "tests/test_machine.h"

namespace {

constexpr uint32_t kSeed = 7;
constexpr int kFps = 60;

// Every page's hash, from one run of the show on the capture's clock.
std::vector<std::string> StraightRun() {
  TestMachine t;
  pc::Machine& m = t.Machine;
  m.time_of_day = kSeed;
  std::vector<std::string> hashes;
  m.vga.SetFlipListener([&] {
    std::array<uint8_t, 320 * 240> indices;
    m.vga.ScanOut(indices.data());
    std::array<uint8_t, 768> rgb8;
    for (int i = 0; i < 256; ++i) {
      rgb8[3 * i] = Widen6To8(m.vga.Dac()[i].R);
      rgb8[3 * i + 1] = Widen6To8(m.vga.Dac()[i].G);
      rgb8[3 * i + 2] = Widen6To8(m.vga.Dac()[i].B);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx",
                  static_cast<unsigned long long>(PageHash(indices.data(), indices.size(), rgb8.data())));
    hashes.push_back(text);
    t.Clock.Set(static_cast<uint32_t>(pc::PageCounts(hashes.size(), kFps)));
  });
  RunProgram();
  return hashes;
}

TEST(StudySession, LandsOnTheStraightRunsPagesInAnyOrder) {
  const std::vector<std::string> straight = StraightRun();
  study::Session session({kFps, kSeed, 0});
  ASSERT_EQ(session.Survey(), static_cast<int>(straight.size()));
  const int last = session.Pages() - 1;
  // Forward, back, the same page, past the end (the last page), the start.
  const std::vector<int> asked = {500, 501, 9000, 8999, 8999, 3, last + 100, 0, last, 7000};
  std::vector<std::pair<int, std::string>> landed;
  size_t next = 0;
  session.Run(asked[0], [&](int page, bool ended) {
    if (!ended) landed.emplace_back(page, session.Hash());
    else landed.emplace_back(page, "ended");
    if (++next == asked.size()) return -1;
    return asked[next];
  });
  ASSERT_EQ(landed.size(), asked.size());
  for (size_t i = 0; i < asked.size(); ++i) {
    const int want = std::min(asked[i], last);
    EXPECT_EQ(landed[i].first, want) << "asked " << asked[i];
    // Past the end lands on the last page once the show is over.
    if (landed[i].second != "ended") {
      EXPECT_EQ(landed[i].second, straight[want]) << want;
    }
  }
}

TEST(StudySession, DecodedPageOnScreenIsThePicture) {
  study::Session session({kFps, kSeed, 0});
  session.Survey();
  int checked = 0;
  session.Run(1700, [&](int page, bool) {
    const study::TInfo& info = session.Info();
    const uint8_t* decoded = session.DecodedPage(info.StartAddress);
    const uint32_t* rgba = session.PictureRgba();
    const uint8_t* dac = session.Dac();
    for (int p = 0; p < 320 * 240; ++p) {
      const uint8_t i = decoded[p];
      const uint32_t want = 0xFF000000u | uint32_t{Widen6To8(dac[3 * i + 2])} << 16 |
                            uint32_t{Widen6To8(dac[3 * i + 1])} << 8 | Widen6To8(dac[3 * i]);
      if (rgba[p] != want) {
        ADD_FAILURE() << "page " << page << " pixel " << p;
        return -1;
      }
    }
    // The three pages take turns on screen.
    constexpr std::array<int, 3> kStarts = {0x5000, 0xA000, 0x0000};
    EXPECT_EQ(info.StartAddress, kStarts[page % 3]) << page;
    EXPECT_EQ(info.MapMask, (std::vector<uint8_t>{8, 4, 2, 1}));
    return ++checked == 3 ? -1 : page + 1;
  });
  EXPECT_EQ(checked, 3);
}

// The row the music panel highlights is the one being heard: every melodic
// channel with a note in that row has it keyed on at the note's block, and
// one with a pause there has its key off. (The player's own row is the next
// one; shown, it would disagree with the chip on most pages.)
TEST(StudySession, HeardRowIsTheOneTheChipPlays) {
  study::Session session({kFps, kSeed, 0});
  const int pages = session.Survey();
  int checked = 0, notes = 0;
  session.Run(400, [&](int page, bool ended) {
    if (ended) return -1;
    const study::TInfo& info = session.Info();
    if (!info.MusicStopped && info.Pattern >= 0 && info.Pattern < 50) {
      EXPECT_EQ(info.Pattern, MusicModule[128 * 12 + info.Order]) << page;
      const uint8_t* row = MusicModule + 128 * 12 + 51 + info.Pattern * 64 * 18 + info.Row * 18;
      const uint8_t* regs = session.Opl();
      for (int ch = 0; ch < 6; ++ch) {
        const uint8_t note = row[2 * ch];
        if (note == 0 || note & 0x80) continue;
        const uint8_t b0 = regs[0xB0 + ch];
        if (note > 96) {
          EXPECT_FALSE(b0 & 0x20) << "page " << page << " channel " << ch;
        } else {
          EXPECT_TRUE(b0 & 0x20) << "page " << page << " channel " << ch;
          EXPECT_EQ(b0 >> 2 & 7, (note - 1) / 12) << "page " << page << " channel " << ch;
          ++notes;
        }
      }
      ++checked;
    }
    return page + 37 < pages ? page + 37 : -1;
  });
  EXPECT_GT(checked, 300);
  EXPECT_GT(notes, 300);
}

TEST(StudySession, ChipNoteNames) {
  // F-number and block to the nearest note: A at 440 Hz, its neighbours
  // and octaves, and no note for an F-number of 0.
  const struct { int Fnum, Block; const char* Name; } kCases[] = {
      {580, 4, "A-4"}, {577, 1, "A-1"}, {686, 4, "C-5"}, {343, 4, "C-4"},
      {432, 4, "E-4"}, {614, 4, "A#4"}, {580, 7, "A-7"}, {0, 3, "---"}};
  for (const auto& c : kCases)
    EXPECT_EQ(study::ChipNoteName(c.Fnum, c.Block), c.Name) << c.Fnum << " " << c.Block;
}

}  // namespace
