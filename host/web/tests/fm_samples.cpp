// Writes the show's music as host/fm renders it, as raw interleaved 16-bit
// stereo on standard output: `frames` frames at `rate`, asked for `chunk`
// frames at a time, at the desktop program's level. The browser test
// compares the sound worklet's samples with these.
//
//   nulvane-fm-samples RATE CHUNK FRAMES

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "assets/assets.h"
#include "support/std_fds.h"
#include "host/fm/fm.h"
#include "host/fm/music_gain.h"

int main(int argc, char** argv) {
  if (!EnsureStandardDescriptors()) return 1;
  if (argc != 4) {
    std::fprintf(stderr, "usage: nulvane-fm-samples RATE CHUNK FRAMES\n");
    return 2;
  }
  const long rate = std::strtol(argv[1], nullptr, 10);
  const long chunk = std::strtol(argv[2], nullptr, 10);
  long frames = std::strtol(argv[3], nullptr, 10);
  if (rate < 8000 || rate > 384000 || chunk < 1 || chunk > 65536 || frames < 0) {
    std::fprintf(stderr, "nulvane-fm-samples: bad rate, chunk or frame count\n");
    return 2;
  }
  auto song = LoadHscSong(MusicModule, kMusicModuleBytes, static_cast<uint32_t>(rate),
                          kMusicGainQ16);
  if (!song) return 1;
  std::vector<int16_t> buffer(2 * static_cast<size_t>(chunk));
  while (frames > 0) {
    const long n = frames < chunk ? frames : chunk;
    song->Renderer->Render(buffer.data(), static_cast<size_t>(n));
    if (std::fwrite(buffer.data(), sizeof(int16_t), 2 * static_cast<size_t>(n), stdout) !=
        2 * static_cast<size_t>(n))
      return 1;
    frames -= n;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
