// Costs of the show's hot paths, each against its floor, a memcpy of the
// bytes it must move; and the whole show on the headless machine against
// real time and against the memory traffic it must do.
//
// On a shared machine the speed of memory changes from one second to the
// next, so each pass is timed in blocks of iterations alternating with
// blocks of its floor, and every repetition gives one ratio of two
// neighbouring blocks. The minimum and the median of those ratios are
// printed; a quiet machine shows the minimum, a busy one the median. A ratio
// of 1 is the floor itself: no pass can beat moving its bytes.
//
// There is no Google Benchmark table: Debian's library is a debugging build,
// and its figures would be the library's as much as ours. Only its
// DoNotOptimize and ClobberMemory are used, which are inline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "display/modex.h"
#include "display/present.h"
#include "draw/frame_ops.h"
#include "draw/text.h"
#include "gen/plasma.h"
#include "gen/random.h"
#include "gen/trig.h"
#include "platform/timing.h"
#include "scenes/logo_wave.h"
#include "scenes/sphere.h"
#include "scenes/text_burst.h"
#include "show/program.h"
#include "show/sequencer.h"
#include "test_machine.h"
#include "transitions/transition.h"

namespace {

constexpr pc::CodeAddress kBench{};
constexpr double kShowSeconds = 258.6;

// ---------------------------------------------------------------------------
// The passes, each set up once and then run as often as asked.

// The change from the waving logo to the "Nulvane" text burst: a dissolve,
// both dot scenes animating, and the blend to video memory.
class ChangePassRun {
 public:
  // With `scenes_only`, a pass is the two scenes' updates alone (each
  // with its clear): the share of the pass that is theirs.
  explicit ChangePassRun(bool scenes_only = false) : scenes_only_(scenes_only) {
    IncomingFrame = incoming_;
    ShownFrame = shown_;
    MaskFrame = mask_;
    Font = FontData;
    SetModeX();
    BuildTrigTables();
    Randomize(1);
    MakePlasma(plasma_, 0);
    PlasmaPool[0] = plasma_;
    PlasmaTop = 0;
    logo_.reset(new (kBench) TLogoWaveScene(shown_));
    burst_.reset(new (kBench) TTextBurstScene(incoming_, "Nulvane"));
    dissolve_.reset(new (kBench) TPlasmaDissolve);
  }
  ~ChangePassRun() {
    dissolve_.reset();
    logo_.reset();
    burst_.reset();
    ResetPlasmaPool();
    IncomingFrame = ShownFrame = MaskFrame = nullptr;
  }
  void operator()() {
    // 1/60 s a pass; start again before the dissolve ends.
    t_ = (t_ + 311) % 60000;
    if (scenes_only_) {
      logo_->Update(190000 + t_);
      burst_->Update(t_);
      benchmark::ClobberMemory();
      return;
    }
    if (t_ < 311) {
      dissolve_.reset();
      dissolve_.reset(new (kBench) TPlasmaDissolve);
    }
    dissolve_->Update(t_);
    logo_->Update(190000 + t_);
    burst_->Update(t_);
    ShowBlend();
    benchmark::ClobberMemory();
  }

 private:
  TestMachine m_;
  TestFrame incoming_, shown_, mask_, plasma_;
  std::unique_ptr<TScene> logo_, burst_;
  std::unique_ptr<TTransition> dissolve_;
  int32_t t_ = 0;
  bool scenes_only_;
};

// A reference copy of `bytes`, in pieces of at most `piece` bytes. The destination is set 64
// bytes off the source's alignment: buffers whose addresses agree in their
// low 12 bits make the copy many times slower (4K aliasing), a handicap no
// real copy in the show has to pay.
class CopyRun {
 public:
  explicit CopyRun(size_t bytes, size_t piece = 0)
      : bytes_(bytes), piece_(piece ? std::min(bytes, piece) : bytes), from_(piece_, 1),
        to_(piece_ + 64) {}
  void operator()() {
    for (size_t done = 0; done < bytes_; done += piece_) {
      std::memcpy(to_.data() + 64, from_.data(), std::min(piece_, bytes_ - done));
      benchmark::ClobberMemory();
    }
  }

 private:
  size_t bytes_, piece_;
  std::vector<uint8_t> from_, to_;
};

// A page of the show on screen: the "Nulvane" burst in the middle of its
// flight, in the show's palette.
class ScreenRun {
 public:
  ScreenRun() {
    Font = FontData;
    SetModeX();
    SetPalette();
    BuildTrigTables();
    Randomize(1);
    TTextBurstScene burst(frame_, "Nulvane");
    burst.Update(20000);
    ShowFrame(frame_);
  }
  const pc::Vga& Vga() const { return m_.Machine.vga; }

 private:
  TestMachine m_;
  TestFrame frame_;
};

struct ScanOutRun : ScreenRun {
  void operator()() {
    Vga().ScanOut(picture.data());
    benchmark::ClobberMemory();
  }
  std::vector<uint8_t> picture = std::vector<uint8_t>(320 * 240);
};

struct ScanOutRgbRun : ScreenRun {
  void operator()() {
    Vga().ScanOutRgb(rgb.data());
    benchmark::ClobberMemory();
  }
  std::vector<uint8_t> rgb = std::vector<uint8_t>(320 * 240 * 3);
};

// The desktop's page: 32-bit pixels for its texture, in one pass.
struct ScanOutXrgbRun : ScreenRun {
  void operator()() {
    Vga().ScanOutXrgb(words.data());
    benchmark::ClobberMemory();
  }
  std::vector<uint32_t> words = std::vector<uint32_t>(320 * 240);
};

struct ScanOutXrgbPortableRun : ScreenRun {
  void operator()() {
    Vga().ScanOutXrgbPortable(words.data());
    benchmark::ClobberMemory();
  }
  std::vector<uint32_t> words = std::vector<uint32_t>(320 * 240);
};

// What the desktop did with a page before: 3-byte pixels, then repacked
// into the texture's 32-bit words.
struct RgbRepackRun : ScreenRun {
  void operator()() {
    Vga().ScanOutRgb(rgb.data());
    const uint8_t* p = rgb.data();
    for (size_t i = 0; i < words.size(); ++i, p += 3)
      words[i] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    benchmark::ClobberMemory();
  }
  std::vector<uint8_t> rgb = std::vector<uint8_t>(320 * 240 * 3);
  std::vector<uint32_t> words = std::vector<uint32_t>(320 * 240);
};

// What the whole show does to memory, counted on one run: every page is a
// frame written to video memory and, by a host, read back at scan-out;
// a blend reads two more frames; every pass of a dot scene clears its
// frame first.
struct ShowTraffic {
  uint64_t Pages = 0, Blends = 0, DotPasses = 0;
  // As bytes of a memcpy, which reads and writes each byte once.
  size_t MemcpyBytes() const {
    const uint64_t frames = 2 * Pages + 2 * Blends + DotPasses;
    return static_cast<size_t>(frames * kFrameBytes / 2);
  }
};

bool IsDotScene(const TScene* scene) {
  return dynamic_cast<const TSphereScene*>(scene) || dynamic_cast<const TLogoWaveScene*>(scene) ||
         dynamic_cast<const TTextBurstScene*>(scene);
}

// The whole show at `fps` pages a second of virtual time. With `scan_out`,
// every page is read back as a host reads it (into palette indices);
// `traffic`, when given, counts what the run did.
uint64_t RunWholeShow(int fps, bool scan_out, ShowTraffic* traffic = nullptr) {
  TestMachine m;
  m.Machine.time_of_day = 1;
  uint64_t pages = 0;
  std::vector<uint8_t> picture(320 * 240);
  m.Machine.vga.SetFlipListener([&] {
    if (scan_out) m.Machine.vga.ScanOut(picture.data());
    if (traffic) {
      ++traffic->Pages;
      if (ShowProbe.Transition) ++traffic->Blends;
      traffic->DotPasses += IsDotScene(ShowProbe.Current) + IsDotScene(ShowProbe.IncomingScene);
    }
    ++pages;
    m.Clock.Set(static_cast<uint32_t>(pc::PageCounts(pages, fps)));
    // A show that has lost its end is stopped where it would long be over.
    if (pages == static_cast<uint64_t>(400 * fps)) m.Machine.keyboard.Press(0x01, 27);
  });
  benchmark::DoNotOptimize(RunProgram());
  benchmark::DoNotOptimize(picture.data());
  return pages;
}

// A blend presented on its own: the display's share of a change pass.
class BlendRun {
 public:
  BlendRun() {
    IncomingFrame = incoming_;
    ShownFrame = shown_;
    MaskFrame = mask_;
    SetModeX();
  }
  ~BlendRun() { IncomingFrame = ShownFrame = MaskFrame = nullptr; }
  void operator()() {
    ShowBlend();
    benchmark::ClobberMemory();
  }

 private:
  TestMachine m_;
  TestFrame incoming_, shown_, mask_;
};

// ---------------------------------------------------------------------------
// The ratios, interleaved.

using Clock = std::chrono::steady_clock;

template <typename Run>
double SecondsPerRun(Run& run, long iterations) {
  const auto start = Clock::now();
  for (long i = 0; i < iterations; ++i) run();
  return std::chrono::duration<double>(Clock::now() - start).count() / iterations;
}

// Iterations that take about `seconds`, at least one; none at all for a
// run that takes longer on its own (a whole show).
template <typename Run>
long IterationsFor(Run& run, double seconds) {
  if (seconds <= 0) return 1;
  run();  // warm the caches and the branch predictors
  long n = 1;
  double took;
  while ((took = SecondsPerRun(run, n) * n) < seconds / 8 && n < (1L << 30)) n *= 8;
  return std::max(1L, static_cast<long>(n * seconds / std::max(took, 1e-9)));
}

struct Spread {
  double Min, Median;
};

Spread Of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2]};
}

struct Interleaved {
  Spread Ratio, Pass, Reference;  // the pass and its reference in seconds a run
};

// One ratio per repetition, from two neighbouring blocks of about `block`
// seconds each; which of the two goes first alternates.
template <typename Pass, typename Reference>
Interleaved Interleave(Pass& pass, Reference& reference, int repetitions, double block) {
  const long np = IterationsFor(pass, block), nr = IterationsFor(reference, block);
  std::vector<double> ratios, passes, references;
  for (int r = 0; r < repetitions; ++r) {
    double a, b;
    if (r % 2 == 0) {
      a = SecondsPerRun(pass, np);
      b = SecondsPerRun(reference, nr);
    } else {
      b = SecondsPerRun(reference, nr);
      a = SecondsPerRun(pass, np);
    }
    ratios.push_back(a / b);
    passes.push_back(a);
    references.push_back(b);
  }
  return {Of(ratios), Of(passes), Of(references)};
}

void PrintRatio(const char* what, const Interleaved& f) {
  std::printf("%-48s %7.2f %7.2f %9.2f %9.2f\n", what, f.Ratio.Min, f.Ratio.Median,
              f.Pass.Median * 1e6, f.Reference.Median * 1e6);
}

void PrintRatios(int repetitions) {
  std::printf(
      "Each pass against its floor, a memcpy of the bytes it must move, timed in\n"
      "blocks of about 20 ms alternating with the floor's; %d repetitions (whole\n"
      "shows: fewer, see below). Min and median of the ratio (1 is the floor), then\n"
      "the medians of pass and floor in microseconds.\n\n",
      repetitions);
  std::printf("%-48s %7s %7s %9s %9s\n", "", "min", "median", "pass", "floor");
  {
    ChangePassRun pass;
    CopyRun copy(3 * kFrameBytes);
    PrintRatio("change pass / memcpy of 3 frames", Interleave(pass, copy, repetitions, 0.02));
  }
  {
    BlendRun pass;
    CopyRun copy(3 * kFrameBytes);
    PrintRatio("  of which the blend to the page", Interleave(pass, copy, repetitions, 0.02));
  }
  {
    ChangePassRun pass(true);
    CopyRun copy(3 * kFrameBytes);
    PrintRatio("  of which the two scenes, clears and dots", Interleave(pass, copy, repetitions, 0.02));
  }
  {
    ScanOutRun pass;
    CopyRun copy(320 * 240);
    PrintRatio("scan-out to indices / memcpy of 76,800 B", Interleave(pass, copy, repetitions, 0.02));
  }
  {
    ScanOutRgbRun pass;
    CopyRun copy(153600);
    PrintRatio("scan-out to RGB / memcpy of 153,600 B", Interleave(pass, copy, repetitions, 0.02));
  }
  {
    ScanOutXrgbRun pass;
    CopyRun copy(307200);
    PrintRatio("scan-out to 32-bit RGB / memcpy of 307,200 B",
               Interleave(pass, copy, repetitions, 0.02));
  }
  {
    ScanOutXrgbPortableRun pass;
    CopyRun copy(307200);
    PrintRatio("  the same, the portable way", Interleave(pass, copy, repetitions, 0.02));
  }
  {
    RgbRepackRun pass;
    CopyRun copy(307200);
    PrintRatio("  formerly: RGB, then repacked to 32 bits", Interleave(pass, copy, repetitions, 0.02));
  }

  // Whole shows: one show a block.
  const int show_repetitions = std::max(3, repetitions / 3) | 1;
  {
    std::vector<double> multiples;
    auto show = [] { RunWholeShow(60, false); };
    for (int r = 0; r < show_repetitions; ++r)
      multiples.push_back(kShowSeconds / SecondsPerRun(show, 1));
    const Spread s = Of(multiples);
    // The largest multiple is the quiet machine's figure, as the minimum is for a ratio.
    std::sort(multiples.begin(), multiples.end());
    std::printf("\nThe whole show headless at 60 fps, %d runs, as a multiple of real time:\n"
                "  best %.0f, median %.0f\n",
                show_repetitions, multiples.back(), s.Median);
  }
  std::printf("\nThe show in process, every page scanned out to indices, against a memcpy of\n"
              "the traffic it must do (per page a frame written and a frame read back, per\n"
              "blend two frame reads more, per dot-scene pass a clear):\n");
  for (const int fps : {60, 1000}) {
    ShowTraffic traffic;
    RunWholeShow(fps, true, &traffic);
    // In pieces of three frames: what the show's own passes keep in the
    // caches at once.
    CopyRun copy(traffic.MemcpyBytes(), 3 * kFrameBytes);
    // A show at 1,000 fps takes seconds: fewer of them.
    const int runs = fps == 60 ? show_repetitions : std::max(3, show_repetitions / 2) | 1;
    auto show = [fps] { RunWholeShow(fps, true); };
    const Interleaved f = Interleave(show, copy, runs, 0);
    std::printf("  %d fps, %d runs: %llu pages, %llu blends, %llu dot passes\n", fps, runs,
                static_cast<unsigned long long>(traffic.Pages),
                static_cast<unsigned long long>(traffic.Blends),
                static_cast<unsigned long long>(traffic.DotPasses));
    std::printf("  %-46s %7.2f %7.2f %9.1f %9.1f  (ms)\n", "show / memcpy of its traffic",
                f.Ratio.Min, f.Ratio.Median, f.Pass.Median * 1e3, f.Reference.Median * 1e3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr char kUsage[] =
      "Usage: nulvane-bench [--repetitions=N]\n"
      "The show's hot paths and the whole show headless, each as a ratio to its floor\n"
      "(a memcpy of the bytes it must move) measured in the same run, and the whole\n"
      "show as a multiple of real time. N repetitions a ratio (default 21, 1-9999).\n";
  int repetitions = 21;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string count = arg.rfind("--repetitions=", 0) == 0 ? arg.substr(14) : "";
    if (arg == "--help" || arg == "-h") {
      return std::fputs(kUsage, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    } else if (!count.empty() && count.size() <= 4 &&
               count.find_first_not_of("0123456789") == std::string::npos && std::stoi(count) >= 1) {
      repetitions = std::stoi(count);
    } else {
      std::fprintf(stderr, "nulvane-bench: unknown argument %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  PrintRatios(repetitions);
  return 0;
}
