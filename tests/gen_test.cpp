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

TEST(Plasma, EveryByteIsSetWithinItsRange) {
  TestMachine m;
  TestFrame f;
  for (uint8_t base : {0, 64, 128, 160, 192}) {
    Randomize(base + 7u);
    FillFrame(f, 0xAA);
    MakePlasma(f, base);
    uint8_t lo = 255, hi = 0;
    for (size_t i = 0; i < kFrameBytes; ++i) {
      lo = std::min(lo, f->Pixel[i]);
      hi = std::max(hi, f->Pixel[i]);
    }
    EXPECT_GE(lo, base + 1) << int(base);
    EXPECT_LE(hi, base + 63) << int(base);
    EXPECT_GT(hi - lo, 20) << "a cloud, not a flat fill";
  }
}

TEST(Plasma, SmoothAtEveryScale) {
  TestMachine m;
  TestFrame f;
  Randomize(99);
  MakePlasma(f, 0);
  // Neighbours differ by little: the displacement shrinks with the edge.
  long total = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x + 1 < 256; ++x) total += std::abs(f.At(x, y) - f.At(x + 1, y));
  EXPECT_LT(total / (240.0 * 255), 2.0);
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
  // After each plasma the pool goes on only while 64 KB are still free.
  const Case cases[] = {{pc::MemoryBudget::kDefaultBytes, 9},
                        {65536 * 3 + 100, 2},
                        {65536 + 10, 0},
                        {65536 * 20, 9}};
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
