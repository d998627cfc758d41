// A module as the tools split it and as the player loads and plays it: a
// moment of sound or a refusal, nothing else.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "host/fm/audio_format.h"
#include "host/fm/fm.h"
#include "tools/music/module.h"

namespace {
// About 14 s of a song at the player's 18.2065 ticks a second.
constexpr int kTicks = 256;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    hsc::ReadModule({data, size});
  } catch (const std::runtime_error&) {
  }
  // The player reads the module in place: a copy of exactly its size lets
  // AddressSanitizer see any read past the end.
  const std::vector<uint8_t> module(data, data + size);
  auto song = LoadHscSong(module.data(), module.size(), kAudioRate, kUnityGainQ16);
  if (!song) return 0;
  // A moment of sound through the renderer, then the player ticked on by
  // itself through a good stretch of the song: its rows, effects and order
  // jumps are where a module can lead it astray, and the chip's samples in
  // between, the same work for any module, would take most of the time.
  std::vector<int16_t> buffer(2 * kAudioBufferFrames);
  song->Renderer->Render(buffer.data(), kAudioBufferFrames);
  for (int tick = 0; tick < kTicks && song->Player->update(); ++tick) {
  }
  return 0;
}
