/*
 * Renders a show's music in step with its virtual clock and hands the samples to a WAV file, a
 * video's sound encoder, or both. AdvanceTo turns timer counts into a sample position and renders
 * up to it, so a Start or Stop takes effect from the position last reached. Stretches without
 * music are written as silence, which keeps sound and show aligned. The WAV begins with a header
 * for zero frames, and Finish writes the real one over it once the length is known.
 */
#include "host/capture/music_track.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "assets/assets.h"
#include "host/fm/audio_format.h"
#include "host/fm/fm.h"
#include "host/fm/music_gain.h"
#include "host/capture/output_file.h"
#include "host/capture/video.h"
#include "pc/clock.h"

namespace {

void PutLe(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A canonical 44-byte header for 16-bit stereo PCM of `frames` frames.
void WavHeader(uint8_t* h, uint64_t frames) {
  const uint32_t data = static_cast<uint32_t>(frames * 4);
  std::memcpy(h, "RIFF", 4);
  PutLe(h + 4, 36 + data, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe(h + 16, 16, 4);
  PutLe(h + 20, 1, 2);  // PCM
  PutLe(h + 22, 2, 2);  // stereo
  PutLe(h + 24, kAudioRate, 4);
  PutLe(h + 28, kAudioRate * 4, 4);
  PutLe(h + 32, 4, 2);
  PutLe(h + 34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  PutLe(h + 40, data, 4);
}

}  // namespace

TMusicTrack::TMusicTrack(TOutputFile* wav, TVideoWriter* video, uint64_t from_sample)
    : wav_(wav), video_(video), from_sample_(from_sample) {
  if (wav_) {
    uint8_t header[44];
    WavHeader(header, 0);
    wav_->Write(header, sizeof header);
  }
}

TMusicTrack::~TMusicTrack() = default;

void TMusicTrack::Write(const int16_t* stereo, size_t frames) {
  // Only the part of the show from the range's start goes to the file.
  const uint64_t begin = now_, end = now_ + frames;
  if (end > from_sample_) {
    // With from_sample_ 1000, now_ 800 and 512 frames, skip is 200 and the last 312 frames are
    // written.
    const uint64_t skip = begin < from_sample_ ? from_sample_ - begin : 0;
    // The samples are little-endian on every machine this builds for.
    if (wav_) wav_->Write(stereo + 2 * skip, 4 * (frames - skip));
    if (video_) video_->WriteSound(stereo + 2 * skip, frames - skip);
    written_ += frames - skip;
  }
  now_ = end;
}

void TMusicTrack::AdvanceTo(uint64_t show_counts) {
  // Worked out from the total count, not from a difference, so rounding down does not add up over
  // many calls.
  const uint64_t target = show_counts * kAudioRate / pc::kTimerHz;
  std::vector<int16_t> buffer(2 * kAudioBufferFrames);
  while (now_ < target) {
    const size_t frames = static_cast<size_t>(std::min<uint64_t>(kAudioBufferFrames, target - now_));
    if (playing_)
      song_->Renderer->Render(buffer.data(), frames);
    else
      std::fill_n(buffer.begin(), 2 * frames, 0);
    Write(buffer.data(), frames);
  }
}

void TMusicTrack::Start(const uint8_t* module) {
  song_ = LoadHscSong(module, kMusicModuleBytes, kAudioRate, kMusicGainQ16);
  if (!song_) throw std::runtime_error("the music module does not load");
  playing_ = true;
}

void TMusicTrack::Stop() {
  playing_ = false;
}

// Stop must come first, since AdvanceTo renders through song_ while playing_ is set.
void TMusicTrack::Release() { song_.reset(); }

void TMusicTrack::Finish() {
  if (!wav_) return;
  uint8_t header[44];
  WavHeader(header, written_);
  wav_->WriteAt(header, sizeof header, 0);
}
