// Writes the show's music as host/fm renders it, as raw interleaved 16-bit
// stereo on standard output: `frames` frames at `rate`, asked for `chunk`
// frames at a time, at the desktop program's level. The browser test
// compares the sound worklet's samples with these.
//
//   nulvane-fm-samples RATE CHUNK FRAMES

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/assets.h"
#include "support/std_fds.h"
#include "host/fm/fm.h"
#include "host/fm/music_gain.h"

namespace {

// The whole of `text` as a decimal number of 0 or more: "44100x" is not one.
bool WholeNumber(const char* text, long& value) {
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return errno == 0 && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (!EnsureStandardDescriptors()) return 1;
  constexpr char kUsage[] = "usage: nulvane-fm-samples RATE CHUNK FRAMES\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (argc != 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  long rate = 0, chunk = 0, frames = 0;
  if (!WholeNumber(argv[1], rate) || !WholeNumber(argv[2], chunk) || !WholeNumber(argv[3], frames) ||
      rate < 8000 || rate > 384000 || chunk < 1 || chunk > 65536) {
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
