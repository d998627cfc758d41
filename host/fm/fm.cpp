#include "host/fm/fm.h"

#include <adplug/hsc.h>
#include <adplug/nemuopl.h>
#include <binstr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <limits>

binistream* MemoryFileProvider::open(std::string name) const {
  if (name != name_) return nullptr;
  // libbinio's memory stream wants a writable pointer, but an input stream
  // only ever reads through it; the module stays untouched.
  auto* stream = new binisstream(const_cast<uint8_t*>(bytes_), size_);
  return stream;
}

void MemoryFileProvider::close(binistream* stream) const { delete stream; }

FmRenderer::FmRenderer(Copl& opl, CPlayer& player, uint32_t sample_rate, int32_t gain_q16)
    : opl_(opl),
      player_(player),
      schedule_(sample_rate),
      gain_q16_(gain_q16) {}

void FmRenderer::Render(int16_t* stereo, size_t frames) {
  while (frames > 0) {
    if (schedule_.Due()) {
      if (!player_.update()) song_ended_ = true;
      schedule_.Ticked();
      continue;
    }
    const uint64_t run = std::min<uint64_t>(
        {frames, schedule_.SamplesToNextTick(), static_cast<uint64_t>(1) << 20});
    opl_.update(stereo, static_cast<int>(run));
    ApplyGain(stereo, 2 * run, gain_q16_);
    schedule_.Rendered(run);
    stereo += 2 * run;
    frames -= run;
  }
}

void ApplyGain(int16_t* samples, size_t count, int32_t gain_q16) {
  if (gain_q16 == kUnityGainQ16) return;
  for (size_t i = 0; i < count; ++i) {
    const int64_t scaled = (static_cast<int64_t>(samples[i]) * gain_q16 + 32768) >> 16;
    samples[i] = static_cast<int16_t>(std::clamp<int64_t>(scaled, -32768, 32767));
  }
}

std::unique_ptr<THscSong> LoadHscSong(const uint8_t* module, size_t size, uint32_t sample_rate,
                                      int32_t gain_q16) {
  return LoadHscSong(module, size, sample_rate, gain_q16,
                     std::make_unique<CNemuopl>(static_cast<int>(sample_rate)));
}

namespace {

// The player indexes its tables with the module's bytes unchecked: an order
// naming a pattern past its fifty slots, a first order that ends the song (it
// goes back there and reads pattern FFh), or an instrument cell naming a slot
// past 127 reads outside them. Such a module is refused; the show's own is
// none of these.
bool PlayerReadsWithin(const uint8_t* module, size_t size) {
  constexpr size_t kOrderAt = 128 * 12, kPatternAt = kOrderAt + 51, kPatternBytes = 64 * 9 * 2;
  if (size < kPatternAt + kPatternBytes || (size - kPatternAt) % kPatternBytes != 0) return false;
  const size_t patterns = (size - kPatternAt) / kPatternBytes;
  if (patterns > 50) return false;
  size_t orders = 0;
  while (orders < 51 && module[kOrderAt + orders] != 0xFF) {
    if (module[kOrderAt + orders] >= patterns) return false;
    ++orders;
  }
  if (orders == 0) return false;
  for (size_t at = kPatternAt; at < size; at += 2) {
    const uint8_t note = module[at], effect = module[at + 1];
    if (note & 0x80 ? effect > 127 : (effect & 0xF0) == 0xD0 && (effect & 0x0F) >= orders)
      return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<THscSong> LoadHscSong(const uint8_t* module, size_t size, uint32_t sample_rate,
                                      int32_t gain_q16, std::unique_ptr<Copl> opl) {
  if (!PlayerReadsWithin(module, size)) return nullptr;
  auto song = std::make_unique<THscSong>();
  song->Opl = std::move(opl);
  // AdPlug's HSC player leaves each channel's last block and F-number
  // (and its slide and frequency) unset until a note plays there, and a
  // key-off in a channel that has not played yet writes them to the chip:
  // the song would sound as whatever the heap held, a freed player of an
  // earlier song for instance. It is built in zeroed storage, so that such a
  // key-off writes 0, as our own player does.
  void* storage = ::operator new(sizeof(ChscPlayer));
  std::memset(storage, 0, sizeof(ChscPlayer));
  song->Player.reset(new (storage) ChscPlayer(song->Opl.get()));
  const MemoryFileProvider provider("music.hsc", module, size);
  if (!song->Player->load(provider.Name(), provider)) return nullptr;
  song->Renderer =
      std::make_unique<FmRenderer>(*song->Opl, *song->Player, sample_rate, gain_q16);
  return song;
}

int32_t GainForPeak(int peak) {
  if (peak <= 0) return kUnityGainQ16;
  const double gain = std::clamp(0.9 * 32767.0 / peak, 1.0 / 16, 8.0);
  return static_cast<int32_t>(std::lround(gain * kUnityGainQ16));
}
