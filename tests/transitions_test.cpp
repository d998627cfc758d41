// The plasma dissolve and the ragged-edge wipe.
#include <gtest/gtest.h>

#include <memory>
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

TEST_F(TransitionTest, DissolveStartsTimingAfterItsCopy) {
  m.Clock.Set(1000);
  std::unique_ptr<TPlasmaDissolve> d(new (pc::CodeAddress{}) TPlasmaDissolve);
  EXPECT_EQ(d->StartTime, 1000u);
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

TEST_F(TransitionTest, WipeSweepsARaggedEdgeAcross) {
  for (uint32_t seed : {1u, 2u, 3u, 77u}) {
    Randomize(seed);
    std::unique_ptr<TEdgeWipe> w(new (pc::CodeAddress{}) TEdgeWipe);
    int16_t max = 1, min = -1;
    for (int16_t e : w->Edge) {
      max = std::max(max, e);
      min = std::min(min, e);
    }
    EXPECT_EQ(w->Shift, -max);
    EXPECT_EQ(w->Span, 256 - min + max);
    EXPECT_LE(w->Shift, -1);
    EXPECT_GE(w->Span, 258);
    for (int r = 1; r < 240; ++r) ASSERT_LE(std::abs(w->Edge[r] - w->Edge[r - 1]), 6);

    w->Update(0);
    for (uint8_t b : Mask()) ASSERT_EQ(b, 0);
    std::vector<int> previous(240, 0);
    for (int32_t e = 0; e < 56061; e += 997) {
      w->Update(e);
      const auto widths = RunLengths(Mask());
      ASSERT_EQ(widths.size(), 240u) << "one run of 255 per row, then 0";
      for (int r = 0; r < 240; ++r) {
        ASSERT_GE(widths[r], previous[r]);
        ASSERT_EQ(widths[r], std::clamp(w->Edge[r] + w->Shift + w->Span * e / 56061, 0, 256));
      }
      previous = widths;
    }
    w->Update(56060);
    const auto late = RunLengths(Mask());
    for (int r = 0; r < 240; ++r) {
      EXPECT_GE(late[r], 255);
      if (w->Edge[r] == min) {
        EXPECT_EQ(late[r], 255) << "row " << r;
      }
    }
    EXPECT_FALSE(w->Finished);
    w->Update(56061);
    EXPECT_TRUE(w->Finished);
    for (uint8_t b : Mask()) ASSERT_EQ(b, 255);
  }
}

}  // namespace
