#pragma once
// The study mode's music: the normal program's player and chip (AdPlug's
// HSC player on the Nuked OPL3 emulator, the same gain), with what
// studying needs besides. The web page's study worklet and the desktop's
// study window both play it.
//
// - Seek: the song is loaded afresh and its ticks are played up to the
//   sought frame with every register write reaching the chip at once and no
//   sample rendered. Nothing is kept from a first pass: replaying the writes
//   of a whole show takes about a millisecond, while rendering them would
//   take seconds, and keeping the chip's state at points would need a copy
//   of the emulator's private state. Notes held at the sought moment start
//   their attack there; notes that ended before it stay silent.
// - Mute: a muted channel's key-on bits (its B0h bit 5, its drums' bits in
//   BDh) never reach the chip, so its notes are not heard; the player plays
//   on, and unmuted the channel's next notes come back.
// - Levels: the loudest output of each channel since the last reading, from
//   the chip's own channel outputs as it renders.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct THscSong;

namespace study {

class Sound {
 public:
  Sound();
  ~Sound();

  // The module (copied) and the rate and gain to play it at; false when the
  // player refuses it.
  bool Load(const uint8_t* module, size_t size, uint32_t sample_rate, int32_t gain_q16);
  // The song as it is `frames` frames after its start.
  bool Seek(uint64_t frames);
  // Channel n muted where bit n is set.
  void SetMute(uint32_t mask);
  // `frames` stereo frames of the song, interleaved 16-bit; silence when
  // nothing is loaded.
  void Render(int16_t* stereo, size_t frames);
  // The loudest output of each channel since the last call (cleared), and
  // the key-ons each channel sent to the chip so far.
  std::array<int32_t, 9> TakePeaks();
  std::array<uint32_t, 9> KeyOns() const;

 private:
  class Chip;
  bool Restart();

  std::vector<uint8_t> module_;
  uint32_t rate_ = 48000;
  int32_t gain_ = 65536;
  uint32_t mute_ = 0;
  std::unique_ptr<THscSong> song_;
  Chip* chip_ = nullptr;
};

}  // namespace study
