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

// What the hold checks remember from one frame to the next.
struct TCheckState {
  TShowProbe Last{};
  bool LastWasHold = false;
  int32_t LastDuration = 0;
  const TTransition* Counted = nullptr;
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

// A fault put into what the checks see (never into the show itself), so
// that a run can prove the soak reports it and still ends.
enum class TFault { None, Margin, Blend, Wipe, Mask };

// What one presented frame gives the checks: the screen as scanned out and
// the mask as the composite read it.
struct FrameView {
  std::vector<uint8_t> Screen = std::vector<uint8_t>(320 * 240);
  std::vector<uint8_t> Mask = std::vector<uint8_t>(kFrameBytes);
};

void Inject(TFault fault, const TShowProbe& p, FrameView& v) {
  switch (fault) {
    case TFault::None: break;
    case TFault::Margin: v.Screen[120 * 320 + 31] = 15; break;
    case TFault::Blend:
      if (p.Transition) {
        const uint8_t a = IncomingFrame->Data()[Position(128, 120)];
        const uint8_t b = ShownFrame->Data()[Position(128, 120)];
        uint8_t neither = 0;
        while (neither == a || neither == b) ++neither;
        v.Screen[120 * 320 + 32 + 128] = neither;
      }
      break;
    case TFault::Wipe:
      if (!dynamic_cast<const TEdgeWipe*>(p.Transition)) break;
      v.Mask[100 * 256 + 199] = 0;
      v.Mask[100 * 256 + 200] = 255;
      break;
    case TFault::Mask:
      if (dynamic_cast<const TPlasmaDissolve*>(p.Transition) && !p.Transition->Finished)
        v.Mask[100 * 256 + 100] = 10;
      break;
  }
}

bool MarginsBlack(const FrameView& v) {
  for (int y = 0; y < 240; ++y)
    for (int x : {0, 31, 288, 319})
      if (v.Screen[y * 320 + x] != 0) return false;
  return true;
}

bool EveryPixelFromOneScene(const FrameView& v) {
  const uint8_t* in = IncomingFrame->Data();
  const uint8_t* out = ShownFrame->Data();
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 256; ++x) {
      const uint8_t px = v.Screen[y * 320 + 32 + x];
      const size_t q = Position(x, y);
      if (px != in[q] && px != out[q]) return false;
    }
  return true;
}

bool WipeRowsAreOneRun(const FrameView& v) {
  for (int y = 0; y < 240; ++y) {
    const uint8_t* row = v.Mask.data() + y * 256;
    int x = 0;
    while (x < 256 && row[x] == 255) ++x;
    for (; x < 256; ++x)
      if (row[x] != 0) return false;
  }
  return true;
}

bool DissolveMaskInRange(const FrameView& v) {
  for (uint8_t m : v.Mask)
    if (m < 65 || m > 190) return false;
  return true;
}

// Every check of one frame. A violation is counted and the frame goes on
// like any other: the caller moves the clock and presses the key whatever
// is found here, so that a fault ends in figures, never in a show that
// stands still.
void CheckFrame(Figures& f, int show, long frame, const TShowProbe& p, const FrameView& v,
               TCheckState& s) {
  f.PixelsChecked += 320 * 240;
  if (!MarginsBlack(v)) Violation(f, show, frame, "a margin is not black");
  if (p.Current) {
    // A hold goes on while Elapsed <= Duration and ends on the first
    // pass past it.
    if (s.LastWasHold && p.Scene == s.Last.Scene && !p.Transition && s.Last.Elapsed > s.LastDuration)
      Violation(f, show, frame, "a hold went on past its duration");
    if (s.LastWasHold && p.Transition && s.Last.Elapsed <= s.LastDuration)
      Violation(f, show, frame, "a hold ended before its duration");
    s.LastWasHold = !p.Transition;
    if (s.LastWasHold) ++f.Holds;
    s.LastDuration = p.Current->Duration;
  }
  s.Last = p;
  CheckSphere(f, show, frame, p.Current);
  if (!p.Transition) return;
  if (p.Transition != s.Counted) {
    s.Counted = p.Transition;
    (dynamic_cast<const TPlasmaDissolve*>(p.Transition) ? f.Dissolves : f.Wipes)++;
  }
  CheckSphere(f, show, frame, p.IncomingScene);
  f.PixelsChecked += 61440;
  if (!EveryPixelFromOneScene(v)) Violation(f, show, frame, "a blended pixel from neither scene");
  if (dynamic_cast<const TEdgeWipe*>(p.Transition)) {
    if (!WipeRowsAreOneRun(v)) Violation(f, show, frame, "a wipe row is not one run");
  } else if (!p.Transition->Finished) {
    if (!DissolveMaskInRange(v)) Violation(f, show, frame, "a dissolve mask byte out of 65-190");
  }
}

// A show still running this long after its last scene has lost its end: a
// key stops it, and that is a violation of its own.
constexpr long kGiveUpFrame = 400 * 60;

void RunOne(Figures& f, int show, uint32_t seed, double key_at, TFault fault) {
  TestMachine m;
  m.Machine.time_of_day = seed;
  FrameView view;
  TCheckState state;
  long frame = 0;
  bool gave_up = false;
  m.Machine.vga.SetFlipListener([&] {
    ++frame;
    const TShowProbe p = ShowProbe;
    m.Machine.vga.ScanOut(view.Screen.data());
    if (p.Transition) std::memcpy(view.Mask.data(), MaskFrame->Data(), kFrameBytes);
    Inject(fault, p, view);
    CheckFrame(f, show, frame, p, view, state);
    m.Clock.Set(static_cast<uint32_t>(frame * pc::kTimerHz / 60));
    if (key_at >= 0 && frame / 60.0 >= key_at && m.Machine.keyboard.Count() == 0) {
      m.Machine.keyboard.Press(0x01, 27);
      key_at = -1;
      ++f.KeyEnded;
    }
    if (frame == kGiveUpFrame) {
      m.Machine.keyboard.Press(0x01, 27);
      gave_up = true;
    }
  });
  const int status = RunProgram();
  m.Machine.vga.SetFlipListener(nullptr);
  if (gave_up) Violation(f, show, frame, "the show was still running at 400 s and was ended by a key");
  if (status != 0) Violation(f, show, frame, "exit status " + std::to_string(status));
  if (m.Console.Text != "Nulvane in the Real Mode intro by Quarrymoth\nCode by Vessick '96\n")
    Violation(f, show, frame, "closing lines: " + m.Console.Text);
  f.Frames += frame;
  ++f.Shows;
}

constexpr const char* kUsage =
    "usage: nulvane-soak [--shows N] [--seed S] [--fault margin|blend|wipe|mask]\n"
    "       nulvane-soak --help | --version\n"
    "Runs N whole shows (100 by default) on the headless machine, seeds S, S+1, ...\n"
    "(1996 by default), every other one ended by a key at a random moment, and\n"
    "checks every presented picture. Prints the figures; status 1 if anything\n"
    "was ever wrong, 2 for a bad command line. --fault puts a known fault into\n"
    "what the checks see (a margin pixel, a blended pixel from neither scene, a\n"
    "broken wipe row, a dissolve mask byte out of range), to show that the soak\n"
    "reports it and still ends.\n";

int BadUsage(const std::string& what) {
  std::fprintf(stderr, "nulvane-soak: %s\n%s", what.c_str(), kUsage);
  return 2;
}

// Digits only, at most `max`: "3abc", "1e3", "-1" and "0x10" are no counts.
bool ParseWhole(const std::string& word, uint64_t max, uint64_t& out) {
  // Ten digits hold the largest limit used, 4294967295, and cannot overflow v. Leading zeros count
  // towards the length, and out is left alone on failure.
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
  TFault fault = TFault::None;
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
    if (arg != "--shows" && arg != "--seed" && arg != "--fault") return BadUsage("unknown option '" + Quote(arg) + "'");
    if (!inline_value) {
      if (i + 1 >= argc) return BadUsage("missing value after " + arg);
      value = argv[++i];
    }
    uint64_t v = 0;
    if (arg == "--fault") {
      const std::pair<const char*, TFault> names[] = {{"margin", TFault::Margin},
          {"blend", TFault::Blend}, {"wipe", TFault::Wipe}, {"mask", TFault::Mask}};
      fault = TFault::None;
      for (const auto& [name, f] : names)
        if (value == name) fault = f;
      if (fault == TFault::None)
        return BadUsage("--fault wants margin, blend, wipe or mask, not '" + Quote(value) + "'");
    } else if (arg == "--shows") {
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
    RunOne(f, s, seed + static_cast<uint32_t>(s), key_at, fault);
  }
  std::printf("shows %ld (%ld ended by a key), frames %ld, hold passes %ld, "
              "dissolves %ld, wipes %ld, pixels checked %ld, violations %ld\n",
              f.Shows, f.KeyEnded, f.Frames, f.Holds, f.Dissolves, f.Wipes, f.PixelsChecked,
              f.Violations);
  return FinishStdout("nulvane-soak", f.Violations ? 1 : 0);
}
