// Faults the show must live through: memory running out at every request,
// clocks that wrap, run backwards or stall, and keyboards that flood.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "display/present.h"
#include "gen/plasma.h"
#include "scenes/scene.h"
#include "show/program.h"
#include "show/sequencer.h"
#include "test_machine.h"
#include "transitions/transition.h"

namespace {

constexpr char kClosing[] =
    "Nulvane in the Real Mode intro by Quarrymoth\nCode by Vessick '96\n";

constexpr int kGiveUpFrames = 100000;

// The program on a machine whose clock moves `step` counts a page unless
// the test's own clock function says otherwise.
struct ProgramRun {
  explicit ProgramRun(size_t memory = pc::MemoryBudget::kDefaultBytes) : M(memory) {
    M.Machine.time_of_day = 42;
    M.Machine.vga.SetFlipListener([this] {
      ++Frames;
      Scenes.insert(ShowProbe.Scene);
      if (ShowProbe.Incoming > 0) Scenes.insert(ShowProbe.Incoming);
      if (Step) Step(M.Clock);
      else M.Clock.Advance(pc::kTimerHz / 10);  // ten frames a second: quick
      // A test's clock function that stops moving the show (or a show
      // that has lost its end) is ended by a key, as a failure.
      if (Frames == kGiveUpFrames) {
        ADD_FAILURE() << "the show was still running after " << kGiveUpFrames << " frames";
        M.Machine.keyboard.Press(0x01, 27);
      }
    });
  }
  int Go() { return RunProgram(); }
  TestMachine M;
  int Frames = 0;
  std::set<int> Scenes;
  std::function<void(pc::VirtualClock&)> Step;
};

TEST(Faults, MemoryRunsOutAtEveryRequestInTurn) {
  // Count the requests of a whole show first.
  long requests = 0;
  {
    ProgramRun run;
    run.M.Machine.memory.FailAfter(1 << 30);
    ASSERT_EQ(run.Go(), 0);
  }
  std::set<std::string> reports;
  for (long n = 0;; ++n) {
    ProgramRun run;
    run.M.Machine.memory.FailAfter(n);
    const int status = run.Go();
    if (status == 0) {
      requests = n;
      break;
    }
    ASSERT_EQ(status, 203) << "request " << n;
    const std::string& text = run.M.Console.Text;
    unsigned seg = 0, off = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "Runtime error 203 at %4X:%4X.", &seg, &off), 2) << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one line: " << text;
    reports.insert(text);
    EXPECT_EQ(run.M.Machine.vga.Mode(), 3) << "request " << n;
    EXPECT_FALSE(run.M.Music.playing) << "request " << n;
    EXPECT_TRUE(run.M.Music.released) << "request " << n;
    // What is left in memory is only what lives to the end: frames and
    // plasmas, never a scene or a transition.
    EXPECT_EQ(run.M.Machine.memory.InUse() % sizeof(Frame), 0u) << "request " << n;
  }
  EXPECT_EQ(requests, 3 + 10 + 1 + 32 + 32) << "frames, plasmas, opening scene, scenes, transitions";
  // Frames (3), the pool, the opening scene, page scenes, sphere, logo, burst,
  // dissolve and wipe: nine distinct call sites.
  EXPECT_EQ(reports.size(), 3u + 1 + 1 + 4 + 2) << [&] {
    std::string all;
    for (const auto& r : reports) all += r;
    return all;
  }();
}

TEST(Faults, ClockStartedNearTheWrapGivesTheSameShow) {
  auto trace = [](uint32_t start) {
    ProgramRun run;
    run.M.Clock.Set(start);
    std::vector<int32_t> elapsed;
    run.Step = [&](pc::VirtualClock& clock) {
      elapsed.push_back(ShowProbe.Elapsed);
      clock.Advance(pc::kTimerHz / 10);
    };
    EXPECT_EQ(run.Go(), 0);
    EXPECT_EQ(run.Scenes.size(), 33u);
    return elapsed;
  };
  EXPECT_EQ(trace(0xFFFFFFFFu - 20 * pc::kTimerHz), trace(0));
}

TEST(Faults, AReadingBeforeTheStartEndsTheHoldAtOnce) {
  ProgramRun run;
  int frame = 0;
  int32_t seen = 0;
  run.Step = [&](pc::VirtualClock& clock) {
    ++frame;
    if (frame == 30) {
      clock.Set(clock.Read() - 60 * pc::kTimerHz);  // behind every object's start time
      return;
    }
    if (frame == 31) seen = ShowProbe.Elapsed;
    clock.Advance(pc::kTimerHz / 10);
  };
  EXPECT_EQ(run.Go(), 0);
  EXPECT_GE(seen, 33554432);
  EXPECT_EQ(run.Scenes.size(), 33u) << "the show goes on to its end";
}

// Every hold's clock stalls exactly at its duration for three frames, then
// jumps 12 s: a hold goes on while its Elapsed equals the duration and ends
// on the first pass past it.
TEST(Faults, AClockThatStallsThenJumps) {
  ProgramRun run;
  std::map<int, int> at_duration;  // scene: its hold's passes at exactly Duration
  int changes_begun_at_duration = 0;
  bool held_at_duration = false;  // the pass before was a hold at its duration
  run.Step = [&](pc::VirtualClock& clock) {
    const TShowProbe& p = ShowProbe;
    if (p.Current && !p.Transition) {
      const int32_t duration = p.Current->Duration;
      held_at_duration = p.Elapsed == duration;
      if (p.Elapsed < duration) {
        // The next pass reads the clock exactly at the duration.
        clock.Set(p.Current->StartTime + static_cast<uint32_t>(duration) * 64);
      } else if (p.Elapsed == duration && ++at_duration[p.Scene] < 3) {
        // stalled
      } else {
        clock.Advance(12 * pc::kTimerHz);
      }
      return;
    }
    if (held_at_duration) ++changes_begun_at_duration;
    held_at_duration = false;
    clock.Advance(pc::kTimerHz / 10);
  };
  EXPECT_EQ(run.Go(), 0);
  EXPECT_EQ(run.Scenes.size(), 33u);
  EXPECT_EQ(run.M.Console.Text, kClosing);
  ASSERT_EQ(at_duration.size(), 33u) << "every hold reached its duration exactly";
  for (const auto& [scene, passes] : at_duration) EXPECT_EQ(passes, 3) << "scene " << scene;
  EXPECT_EQ(changes_begun_at_duration, 0) << "a change begins only past the duration";
}

TEST(Faults, AThousandKeysAtOnce) {
  ProgramRun run;
  for (int i = 0; i < 1000; ++i) run.M.Machine.keyboard.Press(0x1E, 'a');
  EXPECT_EQ(run.M.Machine.keyboard.Count(), 15);
  EXPECT_EQ(run.Go(), 0);
  EXPECT_EQ(run.Frames, 1) << "the title, then the first poll ends the show";
  EXPECT_EQ(run.M.Machine.keyboard.Count(), 14);
  EXPECT_EQ(run.M.Console.Text, kClosing);
}

TEST(Faults, AKeyOnEveryPass) {
  ProgramRun run;
  run.M.Machine.service_interrupts = [&] { run.M.Machine.keyboard.Press(0x39, ' '); };
  EXPECT_EQ(run.Go(), 0);
  EXPECT_EQ(run.Frames, 1);
  EXPECT_EQ(run.M.Console.Text, kClosing);
}

}  // namespace
