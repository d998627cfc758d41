// Trigonometric tables and the plasma generator and pool.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "draw/frame_ops.h"
#include "gen/plasma.h"
#include "gen/random.h"
#include "gen/trig.h"
#include "test_machine.h"

namespace {

TEST(Trig, TellingValuesAndIdentities) {
  BuildTrigTables();
  const std::pair<int, int> sines[] = {{0, 0},    {1, 6},     {2, 13},   {16, 98},
                                       {27, 157}, {32, 181},  {48, 237}, {64, 256},
                                       {101, 157}, {128, 0},  {192, -256}};
  for (auto [i, v] : sines) EXPECT_EQ(SinTable[i], v) << i;
  EXPECT_EQ(CosTable[0], 256);
  EXPECT_EQ(CosTable[128], -256);
  EXPECT_EQ(CosTable[64], 0);
  EXPECT_EQ(CosTable[192], 0);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(CosTable[i], SinTable[(i + 64) % 256]) << i;
    EXPECT_EQ(SinTable[(i + 128) % 256], -SinTable[i]) << i;
    const bool peak = (i >= 62 && i <= 66) || (i >= 190 && i <= 194);
    EXPECT_EQ(std::abs(SinTable[i]) == 256, peak) << i;
  }
}

// The generator's own sequence, worked out by hand: x' = x * 134775813 + 1
// modulo 2^32, RandomInt(n) the top 32 bits of x' * n, RandomReal x' / 2^32.
TEST(Random, TheSequenceOfASeed) {
  Randomize(12345);
  const uint32_t hundreds[8] = {38, 28, 7, 55, 63, 34, 43, 7};
  for (uint32_t want : hundreds) EXPECT_EQ(RandomInt(100), want);
  // x = 1655067934, 1242767767, 342459380, 2377737157 from 12345
  Randomize(12345);
  EXPECT_EQ(RandomReal(), 1655067934 / 4294967296.0);
  EXPECT_EQ(RandomInt(4294967295u), 1242767766u);
  EXPECT_EQ(RandomInt(0), 0u) << "n = 0 gives 0 and still draws";
  EXPECT_EQ(RandomInt(1u << 31), 1188868578u);
  Randomize(0);
  const uint32_t thousands[6] = {0, 31, 861, 202, 272, 671};
  for (uint32_t want : thousands) EXPECT_EQ(RandomInt(1000), want);
  Randomize(4294967295u);
  EXPECT_NEAR(RandomReal(), 0.9686200609430671, 1e-15);
  EXPECT_NEAR(RandomReal(), 0.2017114118207246, 1e-15);
}

TEST(Random, RangesAndZero) {
  Randomize(12345);
  EXPECT_EQ(RandomInt(0), 0u);
  EXPECT_EQ(RandomInt(1), 0u);
  std::set<uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const uint32_t v = RandomInt(13);
    ASSERT_LT(v, 13u);
    seen.insert(v);
    const double r = RandomReal();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
  }
  EXPECT_EQ(seen.size(), 13u);
}

// The first rectangles the plasma splits all lie in its top-left corner:
// the corners, then each rectangle's edge midpoints (the ends' mean plus up
// to half the edge's length, clipped to 1..63) and centre (the corners'
// mean), down to 3x3. Worked out by hand from the generator for seed 9.
TEST(Plasma, EveryByteIsSetWithinItsRange) {
  TestMachine m;
  TestFrame f;
  struct Pixel { int x, y, v; };
  const Pixel corner[] = {
      {0, 0, 18}, {255, 0, 32}, {0, 239, 59}, {255, 239, 53},
      // 256x240: edges of 255 and 239 pixels clip to the ends of the range
      {127, 0, 63}, {255, 119, 40}, {127, 239, 63}, {0, 119, 1}, {127, 119, 40},
      {63, 0, 63}, {127, 59, 31}, {63, 119, 34}, {0, 59, 49}, {63, 59, 30},
      {31, 0, 8}, {63, 29, 63}, {31, 59, 17}, {0, 29, 57}, {31, 29, 40},
      {15, 0, 27}, {31, 14, 10}, {15, 29, 55}, {0, 14, 41}, {15, 14, 30},
      {7, 0, 14}, {15, 7, 30}, {7, 14, 27}, {0, 7, 22}, {7, 7, 29},
      {3, 0, 17}, {7, 3, 21}, {3, 7, 24}, {0, 3, 19}, {3, 3, 20},
      {1, 0, 18}, {3, 1, 16}, {1, 3, 18}, {0, 1, 18}, {1, 1, 18},
  };
  for (uint8_t base : {0, 64, 128, 160, 192}) {
    Randomize(9);
    FillFrame(f, 0xAA);
    MakePlasma(f, base);
    for (const Pixel& p : corner)
      EXPECT_EQ(f.At(p.x, p.y), p.v + base) << p.x << "," << p.y << " base " << int(base);
    uint8_t lo = 255, hi = 0;
    for (size_t i = 0; i < kFrameBytes; ++i) {
      lo = std::min(lo, f->Pixel[i]);
      hi = std::max(hi, f->Pixel[i]);
    }
    EXPECT_EQ(lo, base + 1) << int(base);
    EXPECT_EQ(hi, base + 63) << int(base);
  }
}

// How far apart pixels k columns or rows apart are, on average over a few
// plasmas: the displacement halves with the edge, so this grows with k and
// flattens once the range 1..63 is reached. Bands of +-15% around what the
// show's plasma measures.
TEST(Plasma, SmoothAtEveryScale) {
  TestMachine m;
  TestFrame f;
  struct Scale { int k; double mean; };
  const Scale scales[] = {{1, 1.053}, {2, 1.624}, {4, 2.752}, {8, 4.624},
                          {16, 7.465}, {32, 11.13}, {64, 14.63}};
  double mean[7] = {};
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    Randomize(seed);
    MakePlasma(f, 0);
    for (int i = 0; i < 7; ++i) {
      const int k = scales[i].k;
      long total = 0, count = 0;
      for (int y = 0; y + k < 240; ++y)
        for (int x = 0; x + k < 256; ++x, count += 2)
          total += std::abs(f.At(x, y) - f.At(x + k, y)) + std::abs(f.At(x, y) - f.At(x, y + k));
      mean[i] += static_cast<double>(total) / count / 8;
    }
  }
  for (int i = 0; i < 7; ++i) {
    EXPECT_GT(mean[i], scales[i].mean * 0.85) << "k = " << scales[i].k;
    EXPECT_LT(mean[i], scales[i].mean * 1.15) << "k = " << scales[i].k;
  }
}

class PoolTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetPlasmaPool(); }
  void MakePool(int n) {
    ResetPlasmaPool();
    for (int i = 0; i < n; ++i) {
      frames.emplace_back(std::make_unique<TestFrame>());
      FillFrame(*frames.back(), static_cast<uint8_t>(i + 1));
      PlasmaPool[i] = *frames.back();
    }
    PlasmaTop = static_cast<int16_t>(n - 1);
  }
  std::vector<uint8_t> Picks(int count) {
    std::vector<uint8_t> picks;
    TestFrame out;
    for (int i = 0; i < count; ++i) {
      PickPlasma(out, 0x40);
      EXPECT_EQ(out.At(10, 10), PlasmaPool[LastPlasma]->Pixel[0] + 0x40);
      picks.push_back(LastPlasma);
    }
    return picks;
  }
  std::vector<std::unique_ptr<TestFrame>> frames;
};

TEST_F(PoolTest, OneAndTwoPlasmas) {
  MakePool(1);
  EXPECT_EQ(Picks(4), (std::vector<uint8_t>{0, 0, 0, 0}));
  MakePool(2);
  EXPECT_EQ(Picks(5), (std::vector<uint8_t>{0, 1, 0, 1, 0}));
  EXPECT_EQ(PlasmaPool[0]->Pixel[0], 1) << "the pool frame is never changed";
}

TEST_F(PoolTest, NeverTheSameTwiceAndTheFirstPickIsNeverTheLastSlot) {
  std::set<uint8_t> first;
  for (uint32_t seed = 0; seed < 200; ++seed) {
    MakePool(4);
    Randomize(seed);
    const auto picks = Picks(30);
    first.insert(picks[0]);
    for (size_t i = 1; i < picks.size(); ++i) ASSERT_NE(picks[i], picks[i - 1]);
  }
  EXPECT_EQ(first, (std::set<uint8_t>{0, 1, 2}));
}

TEST(PlasmaPool, FillsTenSlotsAtMostOrWhatMemoryAllows) {
  struct Case { size_t memory; int16_t top; };
  // After each plasma the pool goes on only while a frame is still free.
  const Case cases[] = {{pc::MemoryBudget::kDefaultBytes, 9},
                        {sizeof(Frame) * 3 + 100, 2},
                        {sizeof(Frame) + 10, 0},
                        {sizeof(Frame) * 20, 9}};
  for (const Case& c : cases) {
    TestMachine m(c.memory);
    int serviced = 0;
    m.Machine.service_interrupts = [&] { ++serviced; };
    Randomize(1);
    FillPlasmaPool();
    EXPECT_EQ(PlasmaTop, c.top) << c.memory;
    EXPECT_EQ(serviced, c.top + 1) << "the host is served between plasmas";
    ResetPlasmaPool();
  }
}

}  // namespace
