// Costs of the show's hot paths, each against a memcpy of the bytes it must
// move, measured in the same run; and the whole show on the headless
// machine against real time. Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/modex.h"
#include "display/present.h"
#include "draw/frame_ops.h"
#include "draw/text.h"
#include "assets/assets.h"
#include "gen/plasma.h"
#include "gen/trig.h"
#include "scenes/logo_wave.h"
#include "scenes/text_burst.h"
#include "show/program.h"
#include "show/random.h"
#include "show/timing.h"
#include "test_machine.h"
#include "transitions/transition.h"

namespace {

constexpr pc::CodeAddress kBench{};

// The change from the waving logo to the "Nulvane" text burst: a dissolve,
// both dot scenes animating, and the blend to video memory.
void ChangePass(benchmark::State& state) {
  TestMachine m;
  TestFrame incoming, shown, mask, plasma;
  IncomingFrame = incoming;
  ShownFrame = shown;
  MaskFrame = mask;
  Font = FontData;
  SetModeX();
  BuildTrigTables();
  Randomize(1);
  MakePlasma(plasma, 0);
  PlasmaPool[0] = plasma;
  PlasmaTop = 0;
  std::unique_ptr<TScene> logo(new (kBench) TLogoWaveScene(shown));
  std::unique_ptr<TScene> burst(new (kBench) TTextBurstScene(incoming, "Nulvane"));
  std::unique_ptr<TTransition> dissolve(new (kBench) TPlasmaDissolve);
  int32_t t = 0;
  for (auto _ : state) {
    // 1/60 s a pass; start again before the dissolve ends.
    t = (t + 311) % 60000;
    if (t < 311) {
      dissolve.reset();
      dissolve.reset(new (kBench) TPlasmaDissolve);
    }
    dissolve->Update(t);
    logo->Update(190000 + t);
    burst->Update(t);
    ShowBlend();
    benchmark::ClobberMemory();
  }
  dissolve.reset();
  ResetPlasmaPool();
  IncomingFrame = ShownFrame = MaskFrame = nullptr;
}

// A reference copy of `bytes`. The destination is set 64 bytes off the
// source's alignment: buffers whose addresses agree in their low 12 bits
// make the copy many times slower (4K aliasing), a handicap no real copy
// in the show has to pay.
void Memcpy(benchmark::State& state, size_t bytes) {
  std::vector<uint8_t> from(bytes, 1), to(bytes + 64);
  for (auto _ : state) {
    std::memcpy(to.data() + 64, from.data(), bytes);
    benchmark::ClobberMemory();
  }
}

// What the pass must move at the least: the blend reads three frames; the
// two scene clears and the page write three frames' worth.
void ChangePassMemcpy(benchmark::State& state) { Memcpy(state, 3 * kFrameBytes); }

void ScanOutIndices(benchmark::State& state) {
  TestMachine m;
  SetModeX();
  std::vector<uint8_t> picture(320 * 240);
  for (auto _ : state) {
    m.Machine.vga.ScanOut(picture.data());
    benchmark::ClobberMemory();
  }
}

// The scan-out reads 76,800 bytes from the planes and writes as many.
void ScanOutMemcpy(benchmark::State& state) { Memcpy(state, 320 * 240); }

void ScanOutRgb(benchmark::State& state) {
  TestMachine m;
  SetModeX();
  std::vector<uint8_t> rgb(320 * 240 * 3);
  for (auto _ : state) {
    m.Machine.vga.ScanOutRgb(rgb.data());
    benchmark::ClobberMemory();
  }
}

// RGB out: 76,800 bytes read, 230,400 written; as a memcpy, half the sum.
void ScanOutRgbMemcpy(benchmark::State& state) { Memcpy(state, 153600); }

// The presentations on their own, for the record.
void PresentFrame(benchmark::State& state) {
  TestMachine m;
  TestFrame frame;
  SetModeX();
  for (auto _ : state) {
    ShowFrame(frame);
    benchmark::ClobberMemory();
  }
}

void PresentBlend(benchmark::State& state) {
  TestMachine m;
  TestFrame incoming, shown, mask;
  IncomingFrame = incoming;
  ShownFrame = shown;
  MaskFrame = mask;
  SetModeX();
  for (auto _ : state) {
    ShowBlend();
    benchmark::ClobberMemory();
  }
  IncomingFrame = ShownFrame = MaskFrame = nullptr;
}

// The whole show at 60 pages a second of virtual time, writing nothing.
void WholeShow(benchmark::State& state) {
  for (auto _ : state) {
    TestMachine m;
    m.Machine.time_of_day = 1;
    uint64_t pages = 0;
    m.Machine.vga.SetFlipListener([&] {
      ++pages;
      m.Clock.Set(static_cast<uint32_t>(pages * pc::kTimerHz / 60));
    });
    benchmark::DoNotOptimize(RunProgram());
    state.counters["pages"] = static_cast<double>(pages);
  }
}

BENCHMARK(ChangePass);
BENCHMARK(ChangePassMemcpy);
BENCHMARK(ScanOutIndices);
BENCHMARK(ScanOutMemcpy);
BENCHMARK(ScanOutRgb);
BENCHMARK(ScanOutRgbMemcpy);
BENCHMARK(PresentFrame);
BENCHMARK(PresentBlend);
BENCHMARK(WholeShow)->Unit(benchmark::kMillisecond)->Iterations(5);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime() *
                                                                  (run.time_unit == benchmark::kMillisecond ? 1e-3 : 1e-9);
    ConsoleReporter::ReportRuns(runs);
  }
  void Summary() const {
    std::printf("\n");
    auto ratio = [&](const char* what, const char* a, const char* b) {
      if (seconds_.count(a) && seconds_.count(b))
        std::printf("%-40s %6.2f\n", what, seconds_.at(a) / seconds_.at(b));
    };
    ratio("change pass / memcpy (goal: within 2)", "ChangePass", "ChangePassMemcpy");
    ratio("scan-out / memcpy (goal: within 2)", "ScanOutIndices", "ScanOutMemcpy");
    ratio("scan-out to RGB / memcpy", "ScanOutRgb", "ScanOutRgbMemcpy");
    if (seconds_.count("WholeShow/iterations:5"))
      std::printf("%-40s %6.0f\n", "whole show / real time (goal: 500)",
                  258.6 / seconds_.at("WholeShow/iterations:5"));
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary();
  benchmark::Shutdown();
  return 0;
}
