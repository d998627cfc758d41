// A module as the tools split it and as the player loads and plays it: a
// moment of sound or a refusal, nothing else.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "host/fm/audio_format.h"
#include "host/fm/fm.h"
#include "tools/music/module.h"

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
  std::vector<int16_t> buffer(2 * kAudioBufferFrames);
  for (int i = 0; i < 8 && !song->Renderer->SongEnded(); ++i)
    song->Renderer->Render(buffer.data(), kAudioBufferFrames);
  return 0;
}
