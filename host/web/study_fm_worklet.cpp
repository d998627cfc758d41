// The music for the page's study mode, on the audio thread: the player and
// chip of the normal page (AdPlug's HSC player, Nuked OPL3, the same gain),
// with what studying needs besides.
//
// - Seek: the song is loaded afresh and its ticks are played up to the
//   sought sample with every register write reaching the chip at once and
//   no sample rendered. Nothing is kept from a first pass: replaying the
//   writes of a whole show takes a few milliseconds, while rendering it
//   would take seconds and keeping the chip's state at points would need a
//   copy of the emulator's private state. Notes held at the sought moment
//   start their attack there; notes that ended before it stay silent.
// - Mute: a muted channel's key-on bits (its B0h bit 5, its drums' bits in
//   BDh) never reach the chip, so its notes are not heard; the player plays
//   on and unmuting brings the channel's next notes back.
// - Levels: the loudest output of each channel since the last reading,
//   taken from the chip's own channel outputs as it renders.

#include <adplug/opl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" {
#include "nukedopl.h"
}

#include "host/fm/fm.h"

namespace {

class StudyChip final : public Copl {
 public:
  explicit StudyChip(uint32_t rate) : rate_(rate) {
    currType = TYPE_OPL2;
    OPL3_Reset(&chip_, rate_);
  }

  void write(int reg, int val) override {
    reg &= 0xFF;
    regs_[reg] = static_cast<uint8_t>(val);
    if (reg >= 0xB0 && reg <= 0xB8) {
      const int ch = reg - 0xB0;
      if (mute_ >> ch & 1) val &= ~0x20;
      if (val & 0x20) ++key_ons_[ch];
    } else if (reg == 0xBD) {
      // Rhythm mode: bass drum on channel 6, snare and hi-hat on 7, tom and
      // cymbal on 8.
      if (mute_ >> 6 & 1) val &= ~0x10;
      if (mute_ >> 7 & 1) val &= ~0x09;
      if (mute_ >> 8 & 1) val &= ~0x06;
    }
    if (skipping_) OPL3_WriteReg(&chip_, static_cast<uint16_t>(reg), static_cast<uint8_t>(val));
    else OPL3_WriteRegBuffered(&chip_, static_cast<uint16_t>(reg), static_cast<uint8_t>(val));
  }
  void init() override { OPL3_Reset(&chip_, rate_); }
  void update(short* buf, int samples) override {
    if (skipping_) return;
    for (int i = 0; i < samples; ++i, buf += 2) {
      OPL3_GenerateResampled(&chip_, buf);
      for (int ch = 0; ch < 9; ++ch) {
        const opl3_channel& c = chip_.channel[ch];
        const int out = *c.out[0] + *c.out[1] + *c.out[2] + *c.out[3];
        peaks_[ch] = std::max(peaks_[ch], std::abs(out));
      }
    }
  }

  // Muted channels: bit n for channel n. Keys already on are let go.
  void SetMute(uint32_t mask) {
    const uint32_t newly = mask & ~mute_;
    mute_ = mask;
    for (int ch = 0; ch < 9; ++ch)
      if (newly >> ch & 1) write(0xB0 + ch, regs_[0xB0 + ch]);
    if (newly & 0x1C0) write(0xBD, regs_[0xBD]);
  }
  void SetSkipping(bool on) { skipping_ = on; }

  std::array<int32_t, 9>& Peaks() { return peaks_; }
  const std::array<uint32_t, 9>& KeyOns() const { return key_ons_; }

 private:
  opl3_chip chip_{};
  uint32_t rate_;
  uint32_t mute_ = 0;
  bool skipping_ = false;
  std::array<uint8_t, 256> regs_{};
  std::array<int32_t, 9> peaks_{};
  std::array<uint32_t, 9> key_ons_{};
};

std::vector<uint8_t> module_bytes;
std::vector<int16_t> samples;
std::unique_ptr<THscSong> song;
StudyChip* chip = nullptr;
uint32_t rate = 48000;
int32_t gain = kUnityGainQ16;
uint32_t mute = 0;
std::array<int32_t, 9 + 9> report{};

}  // namespace

extern "C" {

__attribute__((export_name("fm_module_buffer"))) uint8_t* fm_module_buffer(int size) {
  song.reset();
  chip = nullptr;
  module_bytes.assign(size > 0 ? static_cast<size_t>(size) : 0, 0);
  return module_bytes.data();
}

// The song from its start at this rate and gain; 0 when the player refuses
// it.
__attribute__((export_name("fm_start"))) int fm_start(int sample_rate, int gain_q16) {
  if (sample_rate <= 0) return 0;
  rate = static_cast<uint32_t>(sample_rate);
  gain = gain_q16;
  auto c = std::make_unique<StudyChip>(rate);
  chip = c.get();
  chip->SetMute(mute);
  // The renderer's own gain stays at unity so that a seek's skipped
  // samples cost nothing; the gain is applied to what is heard.
  song = LoadHscSong(module_bytes.data(), module_bytes.size(), rate, kUnityGainQ16, std::move(c));
  if (!song) chip = nullptr;
  return song != nullptr;
}

// The song as it is `frames` frames after its start, with nothing rendered
// on the way.
__attribute__((export_name("fm_seek"))) int fm_seek(double frames) {
  if (!fm_start(static_cast<int>(rate), gain)) return 0;
  chip->SetSkipping(true);
  std::vector<int16_t> scratch(2 * 4096);
  for (double left = frames; left >= 1;) {
    const size_t n = static_cast<size_t>(std::min(left, 4096.0));
    song->Renderer->Render(scratch.data(), n);
    left -= static_cast<double>(n);
  }
  chip->SetSkipping(false);
  return 1;
}

__attribute__((export_name("fm_mute"))) void fm_mute(int mask) {
  mute = static_cast<uint32_t>(mask) & 0x1FF;
  if (chip) chip->SetMute(mute);
}

__attribute__((export_name("fm_render"))) const int16_t* fm_render(int frames) {
  samples.assign(2 * static_cast<size_t>(frames > 0 ? frames : 0), 0);
  if (song) {
    song->Renderer->Render(samples.data(), static_cast<size_t>(frames));
    ApplyGain(samples.data(), samples.size(), gain);
  }
  return samples.data();
}

// Nine loudest channel outputs since the last call, then each channel's
// key-ons that reached the chip so far: 18 words.
__attribute__((export_name("fm_report"))) const int32_t* fm_report() {
  if (chip) {
    for (int ch = 0; ch < 9; ++ch) {
      report[ch] = chip->Peaks()[ch];
      report[9 + ch] = static_cast<int32_t>(chip->KeyOns()[ch]);
    }
    chip->Peaks().fill(0);
  } else {
    report.fill(0);
  }
  return report.data();
}

__attribute__((export_name("fm_stop"))) void fm_stop() {
  song.reset();
  chip = nullptr;
}

}  // extern "C"
