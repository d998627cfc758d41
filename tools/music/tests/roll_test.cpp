#include "tools/music/roll.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A module of two patterns built cell by cell.
struct TTinyModule {
  hsc::TModule Module;
  TTinyModule() {
    Module.Patterns.resize(2);
    for (int i = 0; i < hsc::kInstrumentCount; ++i) {
      Module.Instruments[i][0] = i == 12 ? 0x00 : 0x20;  // 12 dies away
      Module.Instruments[i][2] = static_cast<uint8_t>(i % 64);  // carrier level
    }
  }
  void Set(int pattern, int row, int channel, uint8_t note, uint8_t effect = 0) {
    Module.Patterns[pattern][row * hsc::kChannels + channel] = {note, effect};
  }
};

TEST(RollPlayThrough, NotesLastUntilTheChannelsNextEvent) {
  TTinyModule t;
  t.Module.Orders = {0, 0};
  t.Set(0, 0, 0, 49, 0xF2);   // C-4, and 3 ticks a row from here on
  t.Set(0, 4, 0, hsc::kKeyOff);
  t.Set(0, 8, 0, 51, 0xA5);   // D-4 at level 5*4
  t.Set(0, 10, 0, hsc::kInstrumentFlag, 12);
  t.Set(0, 0, 1, 30);         // sounds on into the repeat of the pattern
  const TTimeline line = PlayThrough(t.Module);

  EXPECT_EQ(line.TotalTicks, 2 * 64 * 3);
  EXPECT_EQ(line.OrderStartTick, (std::vector<int>{0, 192}));
  ASSERT_EQ(line.Notes.size(), 6u);
  const TRollNote& first = line.Notes[0];
  EXPECT_EQ(first.Channel, 0);
  EXPECT_EQ(first.StartTick, 0);
  EXPECT_EQ(first.EndTick, 12);   // the key off in row 4
  EXPECT_EQ(first.Level, 0);      // instrument 0's own level
  const TRollNote& channel1 = line.Notes[1];
  EXPECT_EQ(channel1.Channel, 1);
  EXPECT_EQ(channel1.EndTick, 192);  // struck again by the second order
  const TRollNote& d4 = line.Notes[2];
  EXPECT_EQ(d4.StartTick, 24);
  EXPECT_EQ(d4.EndTick, 30);      // the instrument change in row 10
  EXPECT_EQ(d4.Level, 20);
  EXPECT_EQ(line.Notes[3].Level, 12);  // second time round: instrument 12
  EXPECT_EQ(line.Notes[3].Instrument, 12);
  EXPECT_FALSE(first.Dies);
  EXPECT_TRUE(line.Notes[3].Dies);
}

TEST(RollPlayThrough, BreaksAndJumpsAsThePlayer) {
  TTinyModule t;
  t.Module.Orders = {0, 1, 0};
  t.Set(0, 3, 5, 0, 0x01);   // next order after row 3, rows of 2 ticks
  t.Set(1, 1, 2, 40, 0xD0);  // back to order 0: the tune repeats, stop
  const TTimeline line = PlayThrough(t.Module);
  EXPECT_EQ(line.OrderStartTick, (std::vector<int>{0, 8}));
  EXPECT_EQ(line.TotalTicks, 12);
  ASSERT_EQ(line.Notes.size(), 1u);
  EXPECT_EQ(line.Notes[0].EndTick, 12);
}

TEST(RollDrawing, NotesTakeTheirInstrumentsColourInTheirLane) {
  TTinyModule t;
  t.Module.Orders = {0};
  t.Set(0, 0, 0, 49, 0xF2);
  t.Set(0, 8, 0, hsc::kInstrumentFlag, 9);
  t.Set(0, 9, 0, 49);
  t.Set(0, 0, 8, 61);
  const TRollPicture roll = DrawRoll(t.Module, 2);
  const auto& img = roll.Image;
  // The colours in lane 0 (the top lane, below the order labels) between
  // two ticks, leaving out the greys of the background.
  auto colours = [&](int tick0, int tick1) {
    std::set<uint8_t> found;
    for (int y = 16; y < 16 + 19; ++y)
      for (int x = 14 + tick0 * 2; x < 14 + tick1 * 2; ++x) {
        const uint8_t c = img.Pixels[y * img.Width + x];
        if (c >= 16) found.insert(c);
      }
    return found;
  };
  const auto first = colours(1, 23), second = colours(28, 46);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(*first.begin(), *second.begin());
  EXPECT_NE(roll.Palette[*first.begin()], roll.Palette[*second.begin()]);
  EXPECT_TRUE(colours(47, 60).count(*second.begin()));  // past the bar line
}

}  // namespace
