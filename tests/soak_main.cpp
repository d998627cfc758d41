// Many whole shows on the headless machine, with different seeds and key
// times, checking what must always hold on every presented picture:
//   nulvane-soak [--shows N] [--seed S]
// Prints the figures and exits 1 if anything was ever wrong, 2 for a bad
// command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/present.h"
#include "gen/random.h"
#include "support/std_fds.h"
#include "scenes/sphere.h"
#include "show/program.h"
#include "show/sequencer.h"
#include "test_machine.h"
#include "transitions/transition.h"

namespace {

struct Figures {
  long Shows = 0, KeyEnded = 0, Frames = 0, PixelsChecked = 0;
  long Dissolves = 0, Wipes = 0, Holds = 0, Violations = 0;
};

void Violation(Figures& f, int show, long frame, const std::string& what) {
  if (f.Violations++ < 20) std::fprintf(stderr, "show %d frame %ld: %s\n", show, frame, what.c_str());
}

void CheckSphere(Figures& f, int show, long frame, const TScene* scene) {
  const auto* sphere = dynamic_cast<const TSphereScene*>(scene);
  if (!sphere) return;
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x)
      if ((*sphere->Target)[Position(x, y)] == 7 && (x < 54 || x > 185 || y < 62 || y > 193))
        return Violation(f, show, frame, "a sphere dot outside its box");
}

void RunOne(Figures& f, int show, uint32_t seed, double key_at) {
  TestMachine m;
  m.Machine.time_of_day = seed;
  std::vector<uint8_t> screen(320 * 240);
  long frame = 0;
  TShowProbe last{};
  bool last_was_hold = false;
  int32_t last_duration = 0;
  const TTransition* counted = nullptr;
  m.Machine.vga.SetFlipListener([&] {
    ++frame;
    const TShowProbe p = ShowProbe;
    m.Machine.vga.ScanOut(screen.data());
    for (int y = 0; y < 240; ++y)
      for (int x : {0, 31, 288, 319})
        if (screen[y * 320 + x] != 0) return Violation(f, show, frame, "a margin is not black");
    if (p.Current) {
      // A hold goes on while Elapsed <= Duration and ends on the first
      // pass past it.
      if (last_was_hold && p.Scene == last.Scene && !p.Transition && last.Elapsed > last_duration)
        Violation(f, show, frame, "a hold went on past its duration");
      if (last_was_hold && p.Transition && last.Elapsed <= last_duration)
        Violation(f, show, frame, "a hold ended before its duration");
      last_was_hold = !p.Transition;
      if (last_was_hold) ++f.Holds;
      last_duration = p.Current->Duration;
    }
    if (p.Transition) {
      if (p.Transition != counted) {
        counted = p.Transition;
        (dynamic_cast<const TPlasmaDissolve*>(p.Transition) ? f.Dissolves : f.Wipes)++;
      }
      const uint8_t* mask = MaskFrame->Data();
      const uint8_t* in = IncomingFrame->Data();
      const uint8_t* out = ShownFrame->Data();
      for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 256; ++x) {
          const uint8_t s = screen[y * 320 + 32 + x];
          const size_t q = Position(x, y);
          if (s != in[q] && s != out[q])
            return Violation(f, show, frame, "a blended pixel from neither scene");
        }
      f.PixelsChecked += 61440;
      if (dynamic_cast<const TEdgeWipe*>(p.Transition)) {
        for (int y = 0; y < 240; ++y) {
          int x = 0;
          while (x < 256 && mask[y * 256 + x] == 255) ++x;
          for (; x < 256; ++x)
            if (mask[y * 256 + x] != 0) return Violation(f, show, frame, "a wipe row is not one run");
        }
      } else if (!p.Transition->Finished) {
        for (size_t i = 0; i < kFrameBytes; ++i)
          if (mask[i] < 65 || mask[i] > 190) return Violation(f, show, frame, "a dissolve mask byte out of 65-190");
      }
      CheckSphere(f, show, frame, p.IncomingScene);
    }
    CheckSphere(f, show, frame, p.Current);
    f.PixelsChecked += 320 * 240;
    last = p;
    m.Clock.Set(static_cast<uint32_t>(frame * pc::kTimerHz / 60));
    if (key_at >= 0 && frame / 60.0 >= key_at && m.Machine.keyboard.Count() == 0) {
      m.Machine.keyboard.Press(0x01, 27);
      key_at = -1;
      ++f.KeyEnded;
    }
  });
  const int status = RunProgram();
  if (status != 0) Violation(f, show, frame, "exit status " + std::to_string(status));
  if (m.Console.Text != "Nulvane in the Real Mode intro by Quarrymoth\nCode by Vessick '96\n")
    Violation(f, show, frame, "closing lines: " + m.Console.Text);
  f.Frames += frame;
  ++f.Shows;
}

constexpr const char* kUsage =
    "usage: nulvane-soak [--shows N] [--seed S]\n"
    "       nulvane-soak --help | --version\n"
    "Runs N whole shows (100 by default) on the headless machine, seeds S, S+1, ...\n"
    "(1996 by default), every other one ended by a key at a random moment, and\n"
    "checks every presented picture. Prints the figures; status 1 if anything\n"
    "was ever wrong, 2 for a bad command line.\n";

int BadUsage(const std::string& what) {
  std::fprintf(stderr, "nulvane-soak: %s\n%s", what.c_str(), kUsage);
  return 2;
}

// Digits only, at most `max`: "3abc", "1e3", "-1" and "0x10" are no counts.
bool ParseWhole(const std::string& word, uint64_t max, uint64_t& out) {
  if (word.empty() || word.size() > 10) return false;
  uint64_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > max) return false;
  out = v;
  return true;
}

std::string Quote(const std::string& w) { return w.size() <= 24 ? w : w.substr(0, 24) + "..."; }

}  // namespace

int main(int argc, char** argv) {
  if (!EnsureStandardDescriptors()) return 1;
  int shows = 100;
  uint32_t seed = 1996;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    if (arg == "--help" || arg == "-h") return PrintToStdout("nulvane-soak", kUsage);
    if (arg == "--version")
      return PrintToStdout("nulvane-soak", std::string("nulvane-soak ") + kNulvaneVersion + "\n");
    const size_t eq = arg.find('=');
    const bool inline_value = arg.rfind("--", 0) == 0 && eq != std::string::npos;
    if (inline_value) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    if (arg != "--shows" && arg != "--seed") return BadUsage("unknown option '" + Quote(arg) + "'");
    if (!inline_value) {
      if (i + 1 >= argc) return BadUsage("missing value after " + arg);
      value = argv[++i];
    }
    uint64_t v = 0;
    if (arg == "--shows") {
      if (!ParseWhole(value, 1000000, v))
        return BadUsage("--shows wants a whole number of shows (0 to 1000000), not '" +
                        Quote(value) + "'");
      shows = static_cast<int>(v);
    } else {
      if (!ParseWhole(value, UINT32_MAX, v))
        return BadUsage("--seed wants a whole number (0 to 4294967295), not '" + Quote(value) + "'");
      seed = static_cast<uint32_t>(v);
    }
  }
  Figures f;
  for (int s = 0; s < shows; ++s) {
    // Every other show is ended by a key at a random moment.
    Randomize(seed + static_cast<uint32_t>(s) * 7919u);
    const double key_at = s % 2 ? RandomReal() * 260 : -1;
    RunOne(f, s, seed + static_cast<uint32_t>(s), key_at);
  }
  std::printf("shows %ld (%ld ended by a key), frames %ld, hold passes %ld, "
              "dissolves %ld, wipes %ld, pixels checked %ld, violations %ld\n",
              f.Shows, f.KeyEnded, f.Frames, f.Holds, f.Dissolves, f.Wipes, f.PixelsChecked,
              f.Violations);
  return FinishStdout("nulvane-soak", f.Violations ? 1 : 0);
}
