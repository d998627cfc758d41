#include "host/study/sound.h"

#include <adplug/opl.h>

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <adplug/nukedopl.h>
}

#include "host/fm/fm.h"

namespace study {

namespace {
// The channel whose operator an operator register (20h-F5h, low five bits)
// sets, or -1: operators 0-2 and 3-5 are channels 0-2, 8-10 and 11-13
// channels 3-5, 16-18 and 19-21 channels 6-8.
int ChannelOfOperator(int op) {
  static constexpr int kChannel[22] = {0, 1, 2, 0, 1, 2, -1, -1, 3, 4, 5,
                                       3, 4, 5, -1, -1, 6, 7, 8, 6, 7, 8};
  return op < 22 ? kChannel[op] : -1;
}
}  // namespace

class Sound::Chip final : public Copl {
 public:
  explicit Chip(uint32_t rate) : rate_(rate) {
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
    } else if ((reg >= 0x40 && reg <= 0x55) || (reg >= 0x80 && reg <= 0x95)) {
      // A muted channel's operators at their quietest and fastest release,
      // so that a note let go fades at once however the instrument decays.
      const int ch = ChannelOfOperator(reg & 0x1F);
      if (ch >= 0 && (mute_ >> ch & 1)) val |= reg < 0x80 ? 0x3F : 0x0F;
    } else if (reg == 0xBD) {
      // Rhythm mode: the bass drum on channel 6, the snare and hi-hat on 7,
      // the tom and cymbal on 8.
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

  // Keys already on in a newly muted channel are let go and its operators
  // silenced; an unmuted channel's levels come back for its next note.
  void SetMute(uint32_t mask) {
    const uint32_t changed = mask ^ mute_;
    mute_ = mask;
    for (int ch = 0; ch < 9; ++ch)
      if (changed >> ch & 1) write(0xB0 + ch, regs_[0xB0 + ch] & ~(mask >> ch & 1 ? 0 : 0x20));
    for (int op = 0; op < 22; ++op) {
      const int ch = ChannelOfOperator(op);
      if (ch >= 0 && (changed >> ch & 1)) {
        write(0x40 + op, regs_[0x40 + op]);
        write(0x80 + op, regs_[0x80 + op]);
      }
    }
    if (changed & 0x1C0) write(0xBD, regs_[0xBD]);
  }
  void SetSkipping(bool on) { skipping_ = on; }

  std::array<int32_t, 9> peaks_{};
  std::array<uint32_t, 9> key_ons_{};

 private:
  opl3_chip chip_{};
  uint32_t rate_;
  uint32_t mute_ = 0;
  bool skipping_ = false;
  std::array<uint8_t, 256> regs_{};
};

Sound::Sound() = default;
Sound::~Sound() = default;

bool Sound::Load(const uint8_t* module, size_t size, uint32_t sample_rate, int32_t gain_q16) {
  module_.assign(module, module + size);
  rate_ = sample_rate ? sample_rate : 48000;
  gain_ = gain_q16;
  return Restart();
}

bool Sound::Restart() {
  auto chip = std::make_unique<Chip>(rate_);
  chip_ = chip.get();
  chip_->SetMute(mute_);
  // The renderer's own gain stays at unity, so that a seek's skipped frames
  // cost nothing; the gain goes on what is heard.
  song_ = LoadHscSong(module_.data(), module_.size(), rate_, kUnityGainQ16, std::move(chip));
  if (!song_) chip_ = nullptr;
  return song_ != nullptr;
}

bool Sound::Seek(uint64_t frames) {
  if (!Restart()) return false;
  chip_->SetSkipping(true);
  std::array<int16_t, 2 * 4096> scratch;
  for (uint64_t left = frames; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, 4096));
    song_->Renderer->Render(scratch.data(), n);
    left -= n;
  }
  chip_->SetSkipping(false);
  return true;
}

void Sound::SetMute(uint32_t mask) {
  mute_ = mask & 0x1FF;
  if (chip_) chip_->SetMute(mute_);
}

void Sound::Render(int16_t* stereo, size_t frames) {
  std::fill(stereo, stereo + 2 * frames, int16_t{0});
  if (!song_) return;
  song_->Renderer->Render(stereo, frames);
  ApplyGain(stereo, 2 * frames, gain_);
}

std::array<int32_t, 9> Sound::TakePeaks() {
  if (!chip_) return {};
  const std::array<int32_t, 9> p = chip_->peaks_;
  chip_->peaks_.fill(0);
  return p;
}

std::array<uint32_t, 9> Sound::KeyOns() const {
  return chip_ ? chip_->key_ons_ : std::array<uint32_t, 9>{};
}

}  // namespace study
