// The study session lands on the pages a straight run of the show shows,
// whatever order it is asked for them in.

#include "host/study/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "display/palette.h"
#include "host/web/page_hash.h"
#include "pc/machine.h"
#include "show/program.h"

namespace {

constexpr uint32_t kSeed = 7;
constexpr int kFps = 60;

class NoConsole final : public pc::Console {
 public:
  void Write(std::string_view) override {}
};

// Every page's hash, from one run of the show on the capture's clock.
std::vector<std::string> StraightRun() {
  pc::Machine m;
  pc::VirtualClock clock;
  pc::SilentMusic silence;
  NoConsole console;
  m.clock = &clock;
  m.music = &silence;
  m.console = &console;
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
    clock.Set(static_cast<uint32_t>(hashes.size() * uint64_t{pc::kTimerHz} / kFps));
  });
  pc::MachineScope scope(m);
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

}  // namespace
