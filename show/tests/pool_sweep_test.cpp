// The plasma pool against the memory it is given: whatever the budget, once
// a budget plays the whole show, every larger one does too. The pool takes
// frames while memory allows and must leave room for the scene and
// transition objects that the show creates afterwards; the budgets swept
// are every kilobyte around each point where the pool gains a plasma, and
// coarser steps between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/frame.h"
#include "gen/plasma.h"
#include "pc/machine.h"
#include "show/program.h"
#include "tests/test_machine.h"

namespace {

struct TOutcome {
  int Status;
  int Plasmas;
  std::string Console;
};

// The whole show on a budget of `bytes`, one second of show time a frame.
TOutcome PlayWith(size_t bytes) {
  TestMachine test(bytes);
  test.Machine.time_of_day = 1996;
  test.Machine.vga.SetFlipListener([&] { test.Clock.Advance(pc::kTimerHz); });
  const int status = RunProgram();
  return {status, PlasmaTop + 1, test.Console.Text};
}

TEST(PoolSweep, ALargerBudgetNeverFailsWhereASmallerOnePlayedTheShow) {
  constexpr size_t kKB = 1024;
  constexpr size_t kFrames = 3 * sizeof(Frame);
  std::vector<size_t> budgets;
  for (size_t kb = (kFrames + sizeof(Frame)) / kKB; kb <= (kFrames + 11 * sizeof(Frame)) / kKB;
       kb += 8)
    budgets.push_back(kb * kKB);
  for (int plasmas = 1; plasmas <= 10; ++plasmas)
    for (int kb = -12; kb <= 12; ++kb)
      budgets.push_back(kFrames + plasmas * sizeof(Frame) + kb * static_cast<long>(kKB));
  std::sort(budgets.begin(), budgets.end());
  budgets.erase(std::unique(budgets.begin(), budgets.end()), budgets.end());

  size_t first_whole = 0;
  int failures = 0;
  for (size_t bytes : budgets) {
    const TOutcome run = PlayWith(bytes);
    ASSERT_TRUE(run.Status == 0 || run.Status == 203) << bytes;
    if (run.Status == 0) {
      if (!first_whole) first_whole = bytes;
      EXPECT_GE(run.Plasmas, 1);
    } else {
      ++failures;
      EXPECT_EQ(first_whole, 0u) << "a budget of " << bytes << " bytes ran out of memory ("
                                 << run.Console << ") where " << first_whole
                                 << " bytes played the whole show, with "
                                 << run.Plasmas << " plasmas";
      EXPECT_EQ(run.Console.rfind("Runtime error 203 at ", 0), 0u) << run.Console;
    }
  }
  EXPECT_GT(failures, 0) << "the sweep starts below what the show needs";
  EXPECT_NE(first_whole, 0u);
}

// The budgets where the pool used to take the last room the scenes needed.
TEST(PoolSweep, TheBudgetsThatOnceFailedMidShowPlayItWhole) {
  for (size_t kb : {319, 320, 323, 326, 384, 387, 390, 832, 835, 838}) {
    const TOutcome run = PlayWith(kb * 1024);
    EXPECT_EQ(run.Status, 0) << kb << " KB: " << run.Console;
  }
}

}  // namespace
