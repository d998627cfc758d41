// Build step: how loud the module is. Plays it once through, on the same
// player, chip and rate as the desktop program, and writes the gain that
// brings its loudest sample just under full scale.
//
//   nulvane-music-level MODULE.hsc OUTPUT.h

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/fm/fm.h"
#include "host/fm/audio_format.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: nulvane-music-level MODULE.hsc OUTPUT.h\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> module((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
  if (!in.eof() && !in) {
    std::fprintf(stderr, "nulvane-music-level: cannot read %s\n", argv[1]);
    return 1;
  }
  auto song = LoadHscSong(module.data(), module.size(), kAudioRate, kUnityGainQ16);
  if (!song) {
    std::fprintf(stderr, "nulvane-music-level: %s is not an HSC module\n", argv[1]);
    return 1;
  }

  // Once through the order list, or ten minutes for a song that never ends.
  constexpr uint64_t kLimitFrames = uint64_t{kAudioRate} * 600;
  std::vector<int16_t> buffer(2 * kAudioBufferFrames);
  int peak = 0;
  uint64_t frames = 0;
  while (!song->Renderer->SongEnded() && frames < kLimitFrames) {
    song->Renderer->Render(buffer.data(), kAudioBufferFrames);
    for (int16_t s : buffer) peak = std::max(peak, std::abs(static_cast<int>(s)));
    frames += kAudioBufferFrames;
  }

  const int32_t gain = GainForPeak(peak);
  std::ofstream out(argv[2], std::ios::trunc);
  out << "#pragma once\n"
      << "// Written by nulvane-music-level from the module: " << frames << " frames at "
      << kAudioRate << " Hz, loudest sample " << peak << ".\n"
      << "#include <cstdint>\n"
      << "inline constexpr int32_t kMusicGainQ16 = " << gain << ";\n";
  if (!out) {
    std::fprintf(stderr, "nulvane-music-level: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
