/*
 * Tests each step that the check of tune against show relies on: reading sync points from a score,
 * finding scene starts in a capture, taking one row's notes out of a module and finding where two
 * renders part. A last test checks that the piano roll draws a sync point at the tick its row
 * plays. The modules are built from TScore values in memory, and no sound is rendered: the sample
 * comparison runs on short arrays.
 */
#include "tools/music/sync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/music/roll.h"
#include "tools/music/score.h"

namespace {

// The text has no pattern or instrument, so sync points are read without the score having to be
// complete. A point may follow other text on its line, extra spaces are allowed, and the
// description may be empty.
TEST(SyncPoints, ReadFromCommentsAnywhereInTheScore) {
  const std::string score =
      "order 0 ; sync 0 12 1  page 1: the bass comes in\n"
      "; a comment that is not one\n"
      ";   sync  3 0 7\n"
      "; synchronised is not a sync point\n";
  const auto points = ParseSyncPoints(score, "s");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].Line, 1);
  EXPECT_EQ(points[0].Order, 0);
  EXPECT_EQ(points[0].Row, 12);
  EXPECT_EQ(points[0].Scene, 1);
  EXPECT_EQ(points[0].What, "page 1: the bass comes in");
  EXPECT_EQ(points[1].Line, 3);
  EXPECT_EQ(points[1].Order, 3);
  EXPECT_EQ(points[1].What, "");
}

// In turn: no scene, a row that is not a number, a row past 63, an order past 49, letters after
// the scene number, and a negative order. The good line put in front makes 2 the line to name.
TEST(SyncPoints, AMalformedOneNamesItsLine) {
  for (const char* bad : {"; sync 3 0\n", "; sync 3 x 7\n", "; sync 3 64 7\n", "; sync 50 0 7\n",
                          "; sync 3 0 7x\n", "; sync -1 0 7\n"}) {
    SCOPED_TRACE(bad);
    try {
      ParseSyncPoints(std::string("order 0\n") + bad, "score.txt");
      ADD_FAILURE() << "accepted";
    } catch (const TScoreError& e) {
      EXPECT_EQ(e.Line(), 2);
    }
  }
}

// Scene 1 is coming in on frames 2 and 3, and the earlier clock, 39772, is its start. Frame 4
// already shows scene 1 but has nothing coming in, so it does not count.
TEST(SyncCapture, SceneStartIsTheFirstPageWithTheSceneComingIn) {
  const std::string jsonl =
      "{\"frame\":0,\"clock\":0,\"scene\":0,\"elapsed\":null,\"incoming\":null}\n"
      "{\"frame\":1,\"clock\":19886,\"scene\":0,\"elapsed\":0,\"incoming\":null}\n"
      "{\"frame\":2,\"clock\":39772,\"scene\":0,\"elapsed\":310,\"incoming\":1}\n"
      "{\"frame\":3,\"clock\":59659,\"scene\":0,\"elapsed\":620,\"incoming\":1}\n"
      "{\"frame\":4,\"clock\":79545,\"scene\":1,\"elapsed\":930,\"incoming\":null}\n";
  const auto pages = ParseFramesJsonl(jsonl);
  ASSERT_EQ(pages.size(), 5u);
  EXPECT_EQ(pages[1].Clock, 19886);
  EXPECT_EQ(pages[1].Incoming, -1);
  EXPECT_EQ(SceneStartClock(pages, 1), 39772);
  EXPECT_FALSE(SceneStartClock(pages, 2));
  // The second record has no clock.
  EXPECT_THROW(ParseFramesJsonl("{\"frame\":0,\"clock\":0}\n{\"frame\":1}\n"), std::runtime_error);
}

// A module of two patterns: pattern 0 with notes and effects in row 2,
// played by orders 0 and 2; pattern 1 by order 1.
std::vector<uint8_t> TwoPatternModule() {
  // Orders 0 and 2 share pattern 0, so a change meant for one of them would be heard in both if
  // the pattern were edited in place. The note in row 3 shows whether a neighbouring row is
  // touched.
  TScore score;
  score.Patterns.resize(2);
  auto& cells = score.Patterns[0].Cells;
  cells[2 * hsc::kChannels + 0] = {49, 0xA3};                    // a note with a level
  cells[2 * hsc::kChannels + 1] = {hsc::kKeyOff, 0};             // a key off
  cells[2 * hsc::kChannels + 2] = {hsc::kInstrumentFlag, 0x05};  // an instrument change
  cells[2 * hsc::kChannels + 3] = {0, 0xF2};                     // an effect alone
  cells[3 * hsc::kChannels + 0] = {50, 0};
  score.Patterns[1].Cells[0] = {60, 0};
  score.Orders = {0, 1, 0};
  return BuildModule(score);
}

TEST(SyncRender, WithoutRowNotesTakesOutOnlyThatRowsNotesInThatOrder) {
  const auto module = TwoPatternModule();
  // Order 2, row 2: the copy of pattern 0 takes the next free slot, 2, and only the last order is
  // pointed at it.
  const auto changed = WithoutRowNotes(module, 2, 2);
  const hsc::TModule before = hsc::ReadModule(module), after = hsc::ReadModule(changed);
  ASSERT_EQ(after.Patterns.size(), 3u);
  EXPECT_EQ(after.Orders, (std::vector<uint8_t>{0, 1, 2}));
  EXPECT_EQ(after.Instruments, before.Instruments);
  EXPECT_EQ(after.Patterns[0], before.Patterns[0]);
  EXPECT_EQ(after.Patterns[1], before.Patterns[1]);
  // Of row 2's four filled cells only channel 0 holds a note to remove; the key off, the
  // instrument change and the lone effect must come through unchanged.
  auto expected = before.Patterns[0];
  expected[2 * hsc::kChannels + 0] = {0, 0xA3};  // the level stays, the note goes
  EXPECT_EQ(after.Patterns[2], expected);
  // The module has orders 0 to 2, so order 3 does not exist.
  EXPECT_THROW(WithoutRowNotes(module, 3, 0), std::runtime_error);
}

// Samples are interleaved left and right, so the result counts pairs. The largest differences by
// frame are 0, 10, 50 and 900.
TEST(SyncRender, FirstDifferenceIsTheFirstFrameOverTheThreshold) {
  const std::vector<int16_t> a = {0, 0, 5, 5, 100, 0, 900, 0};
  std::vector<int16_t> b = {0, 0, 5, -5, 100, 50, 0, 0};
  EXPECT_EQ(FirstDifference(a, b, 8), 1u);    // the right channel of frame 1
  // A difference equal to the threshold does not count: frame 1 differs by exactly 10, so the
  // answer moves on to frame 2.
  EXPECT_EQ(FirstDifference(a, b, 10), 2u);
  EXPECT_EQ(FirstDifference(a, b, 1000), std::nullopt);
  EXPECT_EQ(FirstDifference(a, a, 0), std::nullopt);
}

TEST(SyncRoll, AMarkLandsOnItsRowsTick) {
  // Order 1 starts after order 0's break at row 3 (4 rows of 2 ticks);
  // its row 2 is 4 ticks on, at 2 pixels a tick.
  TScore score;
  score.Patterns.resize(1);
  score.Patterns[0].Cells[3 * hsc::kChannels] = {0, 0x01};
  score.Orders = {0, 0};
  const hsc::TModule m = hsc::ReadModule(BuildModule(score));
  const TTimeline line = PlayThrough(m);
  ASSERT_EQ(line.RowStartTick.size(), 2u);
  EXPECT_EQ(line.RowStartTick[0], (std::vector<int>{0, 2, 4, 6}));
  EXPECT_EQ(line.RowStartTick[1], (std::vector<int>{8, 10, 12, 14}));

  const auto plain = DrawRoll(m, 2);
  // Only the first point can be drawn: row 5 is never reached because the break ends the pattern
  // after row 3, and there is no order 9.
  const auto marked = DrawRoll(m, 2, {{1, 2, 7}, {1, 5, 8}, {9, 0, 9}});
  EXPECT_GT(marked.Image.Height, plain.Image.Height);  // the band of labels
  // The roll starts 14 pixels from the left edge; tick 8 + 4 = 12 at 2 pixels a tick gives column
  // 38.
  const int x = 14 + 12 * 2;
  const uint8_t mark = marked.Image.Pixels[static_cast<size_t>(20) * marked.Image.Width + x];
  EXPECT_EQ(marked.Palette[mark], (TRgb6{63, 63, 20}));
  // Nothing else is marked: the points on rows never played are left out.
  int marked_columns = 0;
  // Counts the mark's palette index along one pixel row, so a second mark or a line wider than one
  // pixel would fail.
  for (int col = 0; col < marked.Image.Width; ++col)
    marked_columns += marked.Image.Pixels[static_cast<size_t>(20) * marked.Image.Width + col] == mark;
  EXPECT_EQ(marked_columns, 1);
}

}  // namespace
