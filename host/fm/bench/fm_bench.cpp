// How fast the music renders: seconds of sound per second of CPU time (the
// real-time factor) for the embedded module and for a busy module with all
// nine voices playing.

#include <benchmark/benchmark.h>

#include <vector>

#include "assets/assets.h"
#include "host/fm/audio_format.h"
#include "host/fm/fm.h"
#include "host/fm/tests/hsc_builder.h"

namespace {

void RenderSong(benchmark::State& state, const uint8_t* module, size_t size) {
  auto song = LoadHscSong(module, size, kAudioRate, kUnityGainQ16);
  if (!song) {
    state.SkipWithError("module does not load");
    return;
  }
  std::vector<int16_t> buffer(2 * kAudioBufferFrames);
  for (auto _ : state) {
    song->Renderer->Render(buffer.data(), kAudioBufferFrames);
    benchmark::DoNotOptimize(buffer.data());
  }
  // Seconds of sound per second: the real-time factor.
  state.counters["realtime_factor"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kAudioBufferFrames / kAudioRate,
      benchmark::Counter::kIsRate);
}

void BM_RenderEmbeddedModule(benchmark::State& state) {
  RenderSong(state, MusicModule, kMusicModuleBytes);
}
BENCHMARK(BM_RenderEmbeddedModule)->MinTime(2.0)->UseRealTime();

void BM_RenderNineVoices(benchmark::State& state) {
  HscBuilder module(1);
  // A bright, sustained organ tone on every channel, a chord change every row.
  for (int i = 0; i < 9; ++i)
    module.Instrument(i, {0x21, 0x21, 0x00, 0x00, 0xF1, 0xF1, 0x07, 0x07, 0x01, 0x00, 0x00, 0x00});
  module.Orders({0x00});
  for (int row = 0; row < 64; ++row)
    for (int ch = 0; ch < 9; ++ch)
      module.Cell(0, row, ch, static_cast<uint8_t>(25 + ch * 4 + row % 12), 0);
  RenderSong(state, module.Bytes().data(), module.Bytes().size());
}
BENCHMARK(BM_RenderNineVoices)->MinTime(2.0)->UseRealTime();

}  // namespace

// Google Benchmark's own flags, and status 2 for anything else.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
