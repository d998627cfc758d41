// The DOS program's paragraph rounding and the clock's tick catch-up.
#include "dos/rules.h"

#include <gtest/gtest.h>

namespace {

TEST(DosRules, BlocksAreRoundedUpToWholeParagraphs) {
  struct Case { uint32_t bytes; uint16_t paragraphs; };
  const Case cases[] = {{0, 0},           {1, 1},           {15, 1},   {16, 1},
                        {17, 2},          {6164, 386},      {61440, 3840},
                        {61441, 3841},    {dos::kLargestBlock - 1, 0xFFFF},
                        {dos::kLargestBlock, 0xFFFF}};
  for (const Case& c : cases) EXPECT_EQ(dos::ParagraphsFor(c.bytes), c.paragraphs) << c.bytes;
}

TEST(DosRules, TheTickIsCountedOnceTheCounterHasRestarted) {
  struct Case { uint16_t ticks; bool waiting; uint16_t passed; uint16_t now; };
  const Case cases[] = {{100, false, 0, 100},  {100, true, 0, 101},   {100, true, 255, 101},
                        {100, true, 256, 100}, {100, false, 255, 100}, {0xFFFF, true, 3, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(dos::TicksNow(c.ticks, c.waiting, c.passed), c.now)
        << c.ticks << " " << c.waiting << " " << c.passed;
}

// The timer as the clock sees it: the counter restarts every 65,536 clocks
// and the tick is counted when its interrupt is served, some clocks later.
// Read at every clock across several ticks, the clock never falls back.
TEST(DosRules, ReadingsAcrossTicksNeverFallBack) {
  for (uint32_t delay : {0u, 1u, 40u, 255u}) {
    uint32_t last = 0;
    for (uint32_t t = 65536 - 300; t < 4 * 65536; ++t) {
      const uint32_t restarts = t / 65536;  // ticks whose counter has restarted
      const uint16_t passed = static_cast<uint16_t>(t % 65536);
      const bool waiting = restarts > 0 && passed < delay;
      const uint16_t counted = static_cast<uint16_t>(waiting ? restarts - 1 : restarts);
      const uint32_t reading =
          static_cast<uint32_t>(dos::TicksNow(counted, waiting, passed)) << 16 | passed;
      ASSERT_GE(reading, last) << "delay " << delay << ", clock " << t;
      last = reading;
    }
  }
}

}  // namespace
