// The plasma dissolve and the ragged-edge wipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "draw/frame_ops.h"
#include "gen/plasma.h"
#include "gen/random.h"
#include "test_machine.h"
#include "transitions/transition.h"

namespace {

class TransitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MaskFrame = mask;
    Randomize(5);
    for (int i = 0; i < 2; ++i) {
      MakePlasma(pool[i], 0);
      PlasmaPool[i] = pool[i];
    }
    PlasmaTop = 1;
  }
  void TearDown() override {
    MaskFrame = nullptr;
    ResetPlasmaPool();
  }
  std::vector<uint8_t> Mask() { return {mask->Data(), mask->Data() + kFrameBytes}; }
  TestMachine m;
  TestFrame mask, pool[2];
};

TEST_F(TransitionTest, DissolveRaisesTheMaskFromPeaksToValleys) {
  std::unique_ptr<TPlasmaDissolve> d(new (pc::CodeAddress{}) TPlasmaDissolve);
  EXPECT_FALSE(d->Finished);
  const Frame* plasma = PlasmaPool[LastPlasma];
  const auto start = Mask();
  for (size_t i = 0; i < kFrameBytes; ++i) ASSERT_EQ(start[i], plasma->Pixel[i] + 64);
  d->Update(0);
  d->Update(992);
  EXPECT_EQ(Mask(), start) << "nothing changes before 993";
  d->Update(993);
  EXPECT_EQ(d->Level, 65);
  for (int32_t e : {40000, 62519, 62520, 63511}) {
    d->Update(e);
    bool all_new = true;
    for (uint8_t b : Mask()) {
      ASSERT_GE(b, 65);
      ASSERT_LE(b, 190);
      all_new &= b >= 128;
    }
    EXPECT_EQ(all_new, e >= 62520) << e;
    EXPECT_FALSE(d->Finished) << e;
  }
  d->Update(63512);
  EXPECT_TRUE(d->Finished);
  for (uint8_t b : Mask()) ASSERT_EQ(b, 255);
}

TEST_F(TransitionTest, DissolveMaskDependsOnTheLatestTimeOnly) {
  std::unique_ptr<TPlasmaDissolve> a(new (pc::CodeAddress{}) TPlasmaDissolve);
  const uint8_t first = LastPlasma;
  a->Update(1000);
  a->Update(5000);
  a->Update(40000);
  const auto stepped = Mask();
  a->Update(40000);
  EXPECT_EQ(Mask(), stepped);
  LastPlasma = static_cast<uint8_t>(1 - first);  // the next pick is `first` again
  std::unique_ptr<TPlasmaDissolve> b(new (pc::CodeAddress{}) TPlasmaDissolve);
  ASSERT_EQ(LastPlasma, first);
  b->Update(40000);
  EXPECT_EQ(Mask(), stepped);
}

TEST_F(TransitionTest, DissolveFinishesOnItsFirstLateUpdate) {
  std::unique_ptr<TPlasmaDissolve> d(new (pc::CodeAddress{}) TPlasmaDissolve);
  d->Update(67108863);  // after a stall: the largest Elapsed there is
  EXPECT_TRUE(d->Finished);
  for (uint8_t b : Mask()) ASSERT_EQ(b, 255);
}

// A clock that has moved on by the time the plasma is in the mask: the
// dissolve's time starts from the reading after the copy.
TEST_F(TransitionTest, DissolveStartsTimingAfterItsCopy) {
  class CopyClock final : public pc::Clock {
   public:
    explicit CopyClock(TestFrame& mask) : mask_(mask) {}
    uint32_t Read() override { return mask_.At(0, 0) == 0 ? 1000 : 900000; }

   private:
    TestFrame& mask_;
  } clock(mask);
  m.Machine.clock = &clock;
  FillFrame(mask, 0);
  std::unique_ptr<TPlasmaDissolve> d(new (pc::CodeAddress{}) TPlasmaDissolve);
  EXPECT_EQ(d->StartTime, 900000u);
  m.Machine.clock = &m.Clock;
}

// Every row of a wipe mask: 255s from column 0, then 0s.
std::vector<int> RunLengths(const std::vector<uint8_t>& mask) {
  std::vector<int> widths;
  for (int r = 0; r < 240; ++r) {
    int w = 0;
    while (w < 256 && mask[r * 256 + w] == 255) ++w;
    for (int c = w; c < 256; ++c)
      if (mask[r * 256 + c] != 0) return {};
    widths.push_back(w);
  }
  return widths;
}

// The walk of seed 1 worked out from the generator by hand: each row steps
// RandomInt(13) - 6 from the one above; its highest point is 14 (row 79),
// its lowest -54 (row 226), so the edge travels 256 + 68 columns.
TEST_F(TransitionTest, WipeEdgeIsARandomWalk) {
  Randomize(1);
  std::unique_ptr<TEdgeWipe> w(new (pc::CodeAddress{}) TEdgeWipe);
  const int16_t first[12] = {-6, -1, -5, -8, -6, -8, -12, -14, -15, -20, -20, -26};
  for (int r = 0; r < 12; ++r) EXPECT_EQ(w->Edge[r], first[r]) << "row " << r;
  EXPECT_EQ(*std::max_element(w->Edge, w->Edge + 240), 14);
  EXPECT_EQ(w->Edge[79], 14);
  EXPECT_EQ(*std::min_element(w->Edge, w->Edge + 240), -54);
  EXPECT_EQ(w->Edge[226], -54);
  // Over a few walks every step from -6 to 6 is taken, and none larger.
  std::set<int> steps;
  for (uint32_t seed : {1u, 2u, 3u, 77u}) {
    Randomize(seed);
    std::unique_ptr<TEdgeWipe> v(new (pc::CodeAddress{}) TEdgeWipe);
    steps.insert(v->Edge[0]);
    for (int r = 1; r < 240; ++r) steps.insert(v->Edge[r] - v->Edge[r - 1]);
  }
  EXPECT_EQ(steps, (std::set<int>{-6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6}));
}

// The mask of the same wipe as it sweeps: the edge keeps its shape, starts
// with its highest point at column 0 and ends with its lowest point one
// column short of the right until the very last unit.
TEST_F(TransitionTest, WipeSweepsARaggedEdgeAcross) {
  Randomize(1);
  std::unique_ptr<TEdgeWipe> w(new (pc::CodeAddress{}) TEdgeWipe);
  const int16_t* edge = w->Edge;
  w->Update(0);
  for (uint8_t b : Mask()) ASSERT_EQ(b, 0);
  // 324 columns in 56061 units: the highest row reaches column 1 after
  // 173.03 units, so at 174.
  w->Update(173);
  for (uint8_t b : Mask()) ASSERT_EQ(b, 0);
  w->Update(174);
  auto widths = RunLengths(Mask());
  ASSERT_EQ(widths.size(), 240u);
  for (int r = 0; r < 240; ++r) EXPECT_EQ(widths[r], r == 79 ? 1 : 0) << "row " << r;
  // Half way (28030 units) the edge has gone 161 of its columns: a row's
  // width is its walk + 147 wherever that lies inside the frame.
  w->Update(28030);
  widths = RunLengths(Mask());
  ASSERT_EQ(widths.size(), 240u);
  for (int r = 0; r < 240; ++r)
    EXPECT_EQ(widths[r], std::clamp(edge[r] + 147, 0, 256)) << "row " << r;
  std::vector<int> previous(240, 0);
  for (int32_t e = 0; e < 56061; e += 997) {
    w->Update(e);
    widths = RunLengths(Mask());
    ASSERT_EQ(widths.size(), 240u) << "one run of 255 per row, then 0";
    for (int r = 0; r < 240; ++r) {
      ASSERT_GE(widths[r], previous[r]) << "the edge never goes back";
      if (r > 0 && widths[r] > 0 && widths[r] < 256 && widths[r - 1] > 0 && widths[r - 1] < 256) {
        ASSERT_EQ(widths[r] - widths[r - 1], edge[r] - edge[r - 1]) << "row " << r << " at " << e;
      }
    }
    previous = widths;
  }
  w->Update(56060);
  widths = RunLengths(Mask());
  for (int r = 0; r < 240; ++r) EXPECT_EQ(widths[r], r == 226 ? 255 : 256) << "row " << r;
  EXPECT_FALSE(w->Finished);
  w->Update(56061);
  EXPECT_TRUE(w->Finished);
  for (uint8_t b : Mask()) ASSERT_EQ(b, 255);
}

}  // namespace
