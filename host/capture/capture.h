#pragma once
// The show on a headless machine with a virtual clock: every presented page
// can be written out with what the sequencer was doing at that moment.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct TCaptureOptions {
  int Fps = 60;
  std::optional<uint32_t> Seed;      // default: the time of day
  std::vector<double> KeyAtSeconds;  // show times of keystrokes
  size_t MemoryBytes = 0;            // 0: the machine's default
  std::string FramesDir;             // empty: write nothing
  std::string ContactSheet;          // empty: none
  std::string Video;                 // .mp4 or .mkv through ffmpeg; empty: none
  std::string Wav;                   // the music of the same show; empty: none
  int Scale = 3;                     // video pixels per show pixel
  double FromSeconds = 0;            // the part of the show that is written
  std::optional<double> ToSeconds;   // (a key ends the show there)
  bool Quiet = false;                // no progress on standard error
  uint32_t ClockStart = 0;
  // The pictures alone, straight into --video (for measuring the encoder).
  bool VideoWithoutSound = false;
};

// Parses the command line (without the program name). Returns the options,
// or the message for a usage error.
std::variant<TCaptureOptions, std::string> ParseCaptureArgs(
    const std::vector<std::string>& args);

extern const char kCaptureUsage[];

// Runs the program once and returns its exit status; 1 when the frames
// cannot be written (the message goes to standard error).
int RunCapture(const TCaptureOptions& options);
