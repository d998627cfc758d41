#include "host/desktop/pacer.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kPeriod = 16'666'667;  // 60 Hz

// Plays `pages` presents through the pacer on a simulated clock. Each page
// takes `draw_ns` to draw; a present with vsync returns at the next refresh,
// one without returns at once. Returns the time the pages took.
int64_t Play(PresentPacer& pacer, int pages, int64_t draw_ns, bool vsync, int64_t* now) {
  const int64_t start = *now;
  for (int i = 0; i < pages; ++i) {
    *now += draw_ns;
    *now += pacer.WaitBefore(*now);  // the sleep
    if (vsync) *now = (*now / kPeriod + 1) * kPeriod;
    pacer.Presented(*now);
  }
  return *now - start;
}

TEST(PresentPacer, LeavesAWorkingVsyncAlone) {
  PresentPacer pacer(kPeriod);
  int64_t now = 0;
  const int64_t took = Play(pacer, 600, 2 * kMs, true, &now);
  EXPECT_FALSE(pacer.Pacing());
  EXPECT_NEAR(took, 600 * kPeriod, kPeriod);
}

TEST(PresentPacer, HoldsPresentsToTheRefreshWithoutVsync) {
  PresentPacer pacer(kPeriod);
  int64_t now = 0;
  Play(pacer, PresentPacer::kWindow + 1, 1 * kMs, false, &now);
  EXPECT_TRUE(pacer.Pacing());
  // From then on: one page a refresh, without drift.
  const int64_t took = Play(pacer, 600, 1 * kMs, false, &now);
  EXPECT_NEAR(took, 600 * kPeriod, 2 * kMs);
}

TEST(PresentPacer, NeverSleepsForPagesSlowerThanTheRefresh) {
  PresentPacer pacer(kPeriod);
  int64_t now = 0;
  const int64_t took = Play(pacer, 100, 25 * kMs, false, &now);
  EXPECT_FALSE(pacer.Pacing());
  EXPECT_EQ(took, 100 * 25 * kMs);
}

TEST(PresentPacer, ALatePageStartsANewScheduleInsteadOfABurst) {
  PresentPacer pacer(kPeriod);
  int64_t now = 0;
  Play(pacer, 40, 1 * kMs, false, &now);
  ASSERT_TRUE(pacer.Pacing());
  now += 200 * kMs;  // a window drag, a slow page
  pacer.Presented(now);
  EXPECT_EQ(pacer.WaitBefore(now + 1 * kMs), kPeriod - 1 * kMs);
}

TEST(PresentPacer, ASlowStartDoesNotHideMissingVsync) {
  // The title stays up for a while before the show's pages come quickly.
  PresentPacer pacer(kPeriod);
  int64_t now = 0;
  Play(pacer, 30, 40 * kMs, false, &now);
  EXPECT_FALSE(pacer.Pacing());
  Play(pacer, 30, 1 * kMs, false, &now);
  EXPECT_TRUE(pacer.Pacing());
}

TEST(RefreshPeriodNs, UnknownRatesCountAsSixtyHertz) {
  EXPECT_EQ(RefreshPeriodNs(0), 16'666'666);
  EXPECT_EQ(RefreshPeriodNs(144), 6'944'444);
}

}  // namespace
