#pragma once
// The music of a captured show: the same player, chip, rate and level as the
// desktop program, started and stopped at the show's own virtual times, as
// 16-bit stereo at 48 kHz into a WAV file, the video's sound encoder, or
// both.

#include <cstdint>
#include <memory>
#include <string>

#include "pc/music.h"

struct THscSong;
class TOutputFile;
class TVideoWriter;

class TMusicTrack final : public pc::MusicPlayer {
 public:
  // Writes the part of the show from sample `from_sample` (at 48 kHz since
  // the show started) on to `wav` and `video`, either of which may be null.
  TMusicTrack(TOutputFile* wav, TVideoWriter* video, uint64_t from_sample);
  ~TMusicTrack() override;

  // The show has reached `show_counts` timer counts since it started:
  // render the sound up to there.
  void AdvanceTo(uint64_t show_counts);
  // Completes the WAV's header; throws when it could not be written.
  void Finish();

  void Init() override {}
  void Start(const uint8_t* module) override;
  void Stop() override;
  void Release() override;

 private:
  void Write(const int16_t* stereo, size_t frames);

  TOutputFile* wav_;
  TVideoWriter* video_;
  uint64_t from_sample_;
  uint64_t now_ = 0;      // samples rendered since the show started
  uint64_t written_ = 0;  // frames in the file
  std::unique_ptr<THscSong> song_;
  bool playing_ = false;
};
