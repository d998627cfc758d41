// The whole program on the headless machine: start-up, the sequencer's
// hold / change / swap cycle, the keys, shut-down and the run-time error.
#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>
#include <vector>

#include "assets/assets.h"
#include "display/present.h"
#include "draw/frame_ops.h"
#include "draw/text.h"
#include "scenes/logo_wave.h"
#include "scenes/scene.h"
#include "scenes/sphere.h"
#include "scenes/text_burst.h"
#include "show/program.h"
#include "show/sequencer.h"
#include "test_machine.h"
#include "transitions/transition.h"

namespace {

constexpr char kClosing[] =
    "Nulvane in the Real Mode intro by Quarrymoth\nCode by Vessick '96\n";

// What one presented page looked like from inside the show. The probe's pointers are only good to
// follow while the page is being presented, since scenes and transitions come and go; values
// needed later are copied out, and afterwards the pointers are only compared with null.
struct Pass {
  TShowProbe Probe;
  bool Finished = false;  // the transition's state after its update
  int Kind = 0;           // 1 dissolve, 2 wipe
  int32_t Duration = 0;   // the current scene's
};

// Runs the program with the clock moving 1/60 s per presented frame and
// remembers what every frame showed.
constexpr uint64_t kGiveUpFrames = 400 * 60;
struct ShowRun {
  explicit ShowRun(size_t memory = pc::MemoryBudget::kDefaultBytes, uint32_t seed = 1)
      : M(memory) {
    M.Machine.time_of_day = seed;
    M.Machine.vga.SetFlipListener([this] {
      Pass p{ShowProbe};
      if (p.Probe.Current) p.Duration = p.Probe.Current->Duration;
      if (p.Probe.Transition) {
        p.Finished = p.Probe.Transition->Finished;
        p.Kind = dynamic_cast<const TPlasmaDissolve*>(p.Probe.Transition) ? 1 : 2;
      }
      Passes.push_back(p);
      if (Passes.size() == 1) {
        First.resize(320 * 240);
        M.Machine.vga.ScanOut(First.data());
      }
      ++frames;
      M.Clock.Set(static_cast<uint32_t>(frames * pc::kTimerHz / 60));
      if (OnPage) OnPage(Passes.back());
      // A show that has lost its end is stopped where it would long be
      // over, so that the test fails on what it finds instead of hanging.
      if (frames == kGiveUpFrames) {
        ADD_FAILURE() << "the show was still running after " << kGiveUpFrames << " frames";
        Key();
      }
    });
  }
  int Run() { return RunProgram(); }
  void Key() { M.Machine.keyboard.Press(0x1C, '\r'); }

  TestMachine M;
  std::vector<Pass> Passes;
  std::vector<uint8_t> First;
  std::function<void(const Pass&)> OnPage;
  uint64_t frames = 0;
};

struct Expected {
  const std::type_info& Type;
  int Kind;
  int32_t Duration;
};

TEST(Show, RunsTheWholeTableInOrder) {
  ShowRun run;
  struct Seen { int no; const std::type_info* type; int kind; int32_t duration; };
  std::vector<Seen> created;
  // A change lasts many pages, so an incoming scene is recorded only when its number differs from
  // the last one. Type and duration are read here, while the scene still exists.
  run.OnPage = [&](const Pass& p) {
    if (p.Probe.Incoming > 0 && (created.empty() || created.back().no != p.Probe.Incoming))
      created.push_back({p.Probe.Incoming, &typeid(*p.Probe.IncomingScene), p.Kind,
                         p.Probe.IncomingScene->Duration});
  };
  ASSERT_EQ(run.Run(), 0);
  EXPECT_EQ(run.M.Console.Text, kClosing);
  EXPECT_EQ(run.M.Machine.vga.Mode(), 3);
  EXPECT_EQ(run.M.Music.starts, 1);
  EXPECT_EQ(run.M.Music.stops, 1);
  EXPECT_TRUE(run.M.Music.released);
  EXPECT_EQ(run.M.Music.started_with, MusicModule);
  EXPECT_EQ(PageCursor, 71) << "one show reads the page script once";
  EXPECT_EQ(SceneIndex, 0);

  const auto& page = typeid(TPageScene);
  const int32_t S = 74748, L = 149496;
  const Expected want[32] = {
      {page, 1, L}, {page, 1, S}, {page, 1, S}, {page, 1, L}, {page, 2, S}, {page, 2, L},
      {typeid(TSphereScene), 2, 186870}, {page, 2, S}, {page, 1, S}, {page, 1, S},
      {typeid(TLogoWaveScene), 2, 186870}, {typeid(TTextBurstScene), 1, 373740},
      {page, 1, L}, {page, 1, L}, {page, 1, L}, {page, 1, L}, {page, 1, L},
      {typeid(TSphereScene), 1, 186870}, {page, 1, S}, {page, 1, L},
      {typeid(TTextBurstScene), 1, 373740}, {page, 2, L}, {page, 1, L},
      {typeid(TSphereScene), 1, 186870}, {page, 1, L}, {page, 1, L}, {page, 1, L},
      {page, 1, L}, {page, 1, S}, {page, 1, L}, {page, 1, L}, {page, 1, L}};
  ASSERT_EQ(created.size(), 32u);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(created[i].no, i + 1);
    EXPECT_EQ(*created[i].type, want[i].Type) << "scene " << i + 1;
    EXPECT_EQ(created[i].kind, want[i].Kind) << "scene " << i + 1;
    EXPECT_EQ(created[i].duration, want[i].Duration) << "scene " << i + 1;
  }
  // 4,821,246 units of holds (258.6 s), each running on to the first frame
  // past its duration, at 60 frames a second.
  EXPECT_GE(run.Passes.size() / 60.0, 258.6);
  // The total is the opening scene's 37374 plus the durations in the table. The margin is two
  // pages for each of the 33 holds, with no room for the changes, so a scene's time must already
  // be running while its transition brings it in.
  EXPECT_LT(run.Passes.size() / 60.0, 258.6 + 33 * 2 / 60.0);
}

TEST(Show, EveryHoldEndsOnTheFirstPassPastItsDuration) {
  ShowRun run;
  ASSERT_EQ(run.Run(), 0);
  const auto& passes = run.Passes;
  // Frame 0 is the title, before the show's first pass.
  EXPECT_EQ(passes[0].Probe.Current, nullptr);
  EXPECT_EQ(passes[1].Probe.Scene, 0);
  EXPECT_EQ(passes[1].Probe.Elapsed, 0);
  int holds = 0;
  for (size_t i = 1; i < passes.size(); ++i) {
    const TShowProbe& p = passes[i].Probe;
    const bool hold = p.Transition == nullptr;
    const bool last = i + 1 == passes.size();
    const bool next_is_change = !last && passes[i + 1].Probe.Transition != nullptr;
    if (hold) {
      const int32_t duration = passes[i].Duration;
      // The last pass of a hold is the one before a change, or the final pass of the show. Only
      // that pass may exceed the duration; an elapsed time equal to it still holds.
      if (next_is_change || last) {
        ++holds;
        EXPECT_GT(p.Elapsed, duration) << "pass " << i;
      } else {
        EXPECT_LE(p.Elapsed, duration) << "pass " << i;
      }
    } else {
      // A change runs until its transition has finished, then the new
      // scene holds: the pass after the last blend is the new scene's.
      if (passes[i].Finished) {
        // The show cannot run out during a change: the scene brought in has to get its hold first.
        ASSERT_FALSE(last);
        EXPECT_EQ(passes[i + 1].Probe.Scene, p.Incoming);
        EXPECT_EQ(passes[i + 1].Probe.Transition, nullptr);
      } else {
        ASSERT_FALSE(last);
        EXPECT_NE(passes[i + 1].Probe.Transition, nullptr);
      }
    }
  }
  EXPECT_EQ(holds, 33) << "the opening scene and the 32 of the table";
  EXPECT_EQ(passes.back().Probe.Scene, 32);
}

TEST(Show, TheTitleIsTheFirstPicture) {
  ShowRun run;
  // Pressing a key on each page ends the run early; only the first picture matters here.
  run.OnPage = [&](const Pass&) { run.Key(); };
  ASSERT_EQ(run.Run(), 0);
  TestFrame title;
  FillFrame(title, 0);
  Font = FontData;
  DrawText(title, 4096, "Quarrymoth", 255);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      // The 256-pixel frame is centred on the 320-pixel screen with 32 black columns on either
      // side, and only its first 240 rows are visible.
      const uint8_t want = (x < 32 || x >= 288) ? 0 : title.At(x - 32, y);
      ASSERT_EQ(run.First[y * 320 + x], want) << x << "," << y;
    }
}

// Start-up programs the Graphics Controller's mode register itself rather
// than trust the BIOS's mode 13h to have left it so: 40h (256-colour shift,
// write mode 0, odd/even off), with the index port left on it, for the
// whole show.
TEST(Show, StartUpSetsTheGraphicsModeRegister) {
  ShowRun run;
  std::vector<int> selected;  // what reading 3CFh gives on each frame
  run.OnPage = [&](const Pass&) {
    EXPECT_EQ(run.M.Machine.vga.Graphics(5), 0x40) << "frame " << run.Passes.size();
    selected.push_back(run.M.Machine.vga.In8(0x3CF));
    if (run.Passes.size() == 2000) run.Key();
  };
  ASSERT_EQ(run.Run(), 0);
  ASSERT_EQ(selected.size(), 2000u);
  for (size_t i = 0; i < selected.size(); ++i) ASSERT_EQ(selected[i], 0x40) << "frame " << i;
}

TEST(Show, KeyCases) {
  struct Case {
    const char* name;
    std::function<bool(const Pass&)> press_after;  // press a key after this frame
    std::function<void(const Pass&)> check_last;   // the last frame shown
  };
  const Case cases[] = {
      {"during a hold",
       [](const Pass& p) { return p.Probe.Scene == 2 && !p.Probe.Transition && p.Probe.Elapsed > 1000; },
       [](const Pass& p) {
         EXPECT_EQ(p.Probe.Scene, 2);
         EXPECT_EQ(p.Probe.Transition, nullptr);
       }},
      {"in the middle of a change",
       [](const Pass& p) { return p.Probe.Incoming == 5 && p.Probe.TransitionElapsed > 20000; },
       [](const Pass& p) {
         EXPECT_EQ(p.Probe.Incoming, 5);
         EXPECT_FALSE(p.Finished);
       }},
      {"waiting when a change completes",
       [](const Pass& p) { return p.Probe.Incoming == 7 && p.Finished; },
       [](const Pass& p) {
         EXPECT_EQ(p.Probe.Incoming, 7) << "no hold pass of the new scene";
         EXPECT_TRUE(p.Finished);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowRun run;
    size_t pressed_at = 0;
    run.OnPage = [&](const Pass& p) {
      if (!pressed_at && c.press_after(p)) {
        run.Key();
        pressed_at = run.Passes.size();
      }
    };
    ASSERT_EQ(run.Run(), 0);
    ASSERT_NE(pressed_at, 0u);
    EXPECT_EQ(run.Passes.size(), pressed_at) << "nothing is drawn after the key";
    c.check_last(run.Passes.back());
    EXPECT_EQ(run.M.Console.Text, kClosing);
    EXPECT_EQ(run.M.Music.stops, 1);
  }
}

TEST(Show, KeyDuringThePlasmasEndsTheShowAtItsFirstPoll) {
  ShowRun run;
  int served = 0;
  // This hook is called while the plasmas are being made. The key pressed in the first call waits
  // in the buffer, since the keyboard is not polled until the pool is complete.
  run.M.Machine.service_interrupts = [&] {
    if (++served == 1) run.Key();  // the first call comes after the first plasma
  };
  ASSERT_EQ(run.Run(), 0);
  EXPECT_EQ(run.Passes.size(), 1u) << "only the title was shown";
  EXPECT_GE(served, 10) << "the pool was still made in full";
  EXPECT_EQ(run.M.Console.Text, kClosing);
}

TEST(Show, OnlyOneKeystrokeIsTakenPerPoll) {
  ShowRun run;
  run.Key();
  run.Key();
  ASSERT_EQ(run.Run(), 0);
  // Both keystrokes were queued before the start. One ends the show and the other must still be
  // there afterwards.
  EXPECT_EQ(run.M.Machine.keyboard.Count(), 1);
}

TEST(Show, OutOfMemory) {
  struct Case {
    const char* name;
    size_t memory;
    const char* report;
    bool graphics;  // whether the mode was set and the music started
  };
  const Case cases[] = {
      {"first frame", 1000, "Runtime error 203 at 0000:0046.\n", false},
      {"third frame", sizeof(Frame) * 2 + 1000, "Runtime error 203 at 0000:006A.\n", false},
      {"first plasma", sizeof(Frame) * 3 + 1000, "Runtime error 203 at 0000:0B6E.\n", true},
      {"first sphere", sizeof(Frame) * 4 + 5000, "Runtime error 203 at 0000:0CB4.\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowRun run(c.memory);
    EXPECT_EQ(run.Run(), 203);
    EXPECT_EQ(run.M.Console.Text, c.report);
    EXPECT_EQ(run.M.Machine.vga.Mode(), 3) << "text mode, restored or never left";
    EXPECT_EQ(run.M.Music.starts, c.graphics ? 1 : 0);
    EXPECT_FALSE(run.M.Music.playing);
    EXPECT_TRUE(run.M.Music.initialised);
    EXPECT_EQ(run.Passes.empty(), !c.graphics);
  }
}

TEST(Show, SameSeedSameShow) {
  // Returns ten full screens, taken at pages 400 to 4000, as one sequence. The seed reaches the
  // program through the machine's time of day, and the clock moves a fixed amount per page, so
  // equal seeds must give equal pictures.
  auto pictures = [](uint32_t seed) {
    ShowRun run(pc::MemoryBudget::kDefaultBytes, seed);
    std::vector<uint8_t> at;
    std::vector<uint8_t> screen(320 * 240);
    run.OnPage = [&](const Pass&) {
      if (run.Passes.size() % 400 == 0) {
        run.M.Machine.vga.ScanOut(screen.data());
        at.insert(at.end(), screen.begin(), screen.end());
      }
      if (run.Passes.size() == 4000) run.Key();
    };
    run.Run();
    return at;
  };
  const auto a = pictures(11), b = pictures(11), c = pictures(12);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

}  // namespace
