#pragma once
// The show on a headless machine with a virtual clock: every presented page
// can be written out with what the sequencer was doing at that moment.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TCaptureOptions {
  int Fps = 60;
  std::optional<uint32_t> Seed;      // default: the time of day
  std::vector<double> KeyAtSeconds;  // show times of keystrokes
  size_t MemoryBytes = 0;            // 0: the machine's default
  std::string FramesDir;             // empty: write nothing
  std::string PagesJsonl;            // frames.jsonl's lines alone; empty: none
  std::string ContactSheet;          // empty: none
  std::string Video;                 // .mp4 or .mkv through ffmpeg; empty: none
  std::string Wav;                   // the music of the same show; empty: none
  int Scale = 4;                     // video pixels per show pixel
  std::string Preset = "veryfast";   // x264's preset for the video
  double FromSeconds = 0;            // the part of the show that is written
  std::optional<double> ToSeconds;   // (a key ends the show there)
  bool Quiet = false;                // no progress on standard error
  uint32_t ClockStart = 0;
  // The pictures alone, straight into --video (for measuring the encoder).
  bool VideoWithoutSound = false;
  // How long ffmpeg may take nothing before the capture gives up on it.
  std::chrono::milliseconds FfmpegStall{std::chrono::seconds(60)};
};

// What the command line asks for.
struct TCaptureArgs {
  TCaptureOptions Options;
  bool Help = false;
  bool Version = false;
  std::string Error;  // a usage error, worded for the user; empty if none
};

// Parses the command line (without the program name), GNU style.
TCaptureArgs ParseCaptureArgs(const std::vector<std::string>& args);

extern const char kCaptureUsage[];
extern const char kCaptureVersion[];

// How long the whole show lasts in show time, seconds.
inline constexpr double kShowSeconds = 259.55;

// Runs the program once and returns its exit status: the show's own, 1 when
// an output cannot be written (the message goes to standard error), or
// 128 + the signal's number when SIGINT, SIGTERM or SIGHUP stopped it.
int RunCapture(const TCaptureOptions& options);
