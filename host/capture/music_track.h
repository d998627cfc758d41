#pragma once
// The music of a captured show: the same player, chip, rate and level as the
// desktop program, started and stopped at the show's own virtual times and
// written to a WAV file (16-bit stereo, 48 kHz).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "pc/music.h"

struct THscSong;

class TMusicTrack final : public pc::MusicPlayer {
 public:
  // Writes the part of the show from `from_seconds` on to `path`. Throws
  // std::runtime_error when the file cannot be made.
  TMusicTrack(const std::string& path, double from_seconds);
  ~TMusicTrack() override;

  // The show has reached `show_counts` timer counts since it started:
  // render the sound up to there.
  void AdvanceTo(uint64_t show_counts);
  // Completes the file; throws when it could not be written.
  void Finish();

  void Init() override {}
  void Start(const uint8_t* module) override;
  void Stop() override;
  void Release() override;

  uint64_t StartSample() const { return start_sample_; }
  uint64_t StopSample() const { return stop_sample_; }

 private:
  void Write(const int16_t* stereo, size_t frames);

  std::string path_;
  FILE* file_ = nullptr;
  uint64_t from_sample_;
  uint64_t now_ = 0;      // samples rendered since the show started
  uint64_t written_ = 0;  // frames in the file
  uint64_t start_sample_ = 0, stop_sample_ = 0;
  std::unique_ptr<THscSong> song_;
  bool playing_ = false;
};
