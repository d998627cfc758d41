// Build step: how loud the module is. Plays it once through, on the same
// player, chip and rate as the desktop program, and writes the gain that
// brings its loudest sample just under full scale.
//
//   nulvane-music-level MODULE.hsc OUTPUT.h

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/output_target.h"
#include "support/read_file.h"
#include "support/std_fds.h"
#include "host/fm/fm.h"
#include "host/fm/audio_format.h"

namespace {

// Far more than any HSC module: 128 instruments, the order list and the
// most patterns an order can name.
constexpr size_t kMaxModuleBytes = size_t{1} << 20;

int Fail(const char* what, const char* path, int error) {
  std::fprintf(stderr, "nulvane-music-level: %s %s: %s\n", what, path, std::strerror(error));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!EnsureStandardDescriptors()) return 1;
  if (argc == 2 && std::string(argv[1]) == "--help")
    return PrintToStdout("nulvane-music-level", "usage: nulvane-music-level MODULE.hsc OUTPUT.h\n");
  if (argc != 3) {
    std::fprintf(stderr, "usage: nulvane-music-level MODULE.hsc OUTPUT.h\n");
    return 2;
  }
  std::string file;
  int error = 0;
  const TReadResult read = ReadFileAtMost(argv[1], kMaxModuleBytes, file, error);
  if (read == TReadResult::CannotOpen) return Fail("cannot open", argv[1], error);
  if (read == TReadResult::CannotRead) return Fail("cannot read", argv[1], error);
  const std::vector<uint8_t> module(file.begin(), file.end());
  if (read == TReadResult::TooLong) {
    std::fprintf(stderr, "nulvane-music-level: %s is larger than 1 MiB; not an HSC module\n",
                 argv[1]);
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
  const std::string text =
      "#pragma once\n"
      "// Written by nulvane-music-level from the module: " + std::to_string(frames) +
      " frames at " + std::to_string(kAudioRate) + " Hz, loudest sample " + std::to_string(peak) +
      ".\n#include <cstdint>\ninline constexpr int32_t kMusicGainQ16 = " + std::to_string(gain) +
      ";\n";
  // A cut header must not pass for a measurement, nor replace a good one.
  std::string reason;
  if (!WriteWholeFile(argv[2], text.data(), text.size(), reason)) {
    std::fprintf(stderr, "nulvane-music-level: cannot write %s: %s\n", QuotePath(argv[2]).c_str(),
                 reason.c_str());
    return 1;
  }
  return 0;
}
