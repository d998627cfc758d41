// The study mode's music for the page's study worklet (host/study/sound.h),
// built as a module of its own that the worklet runs on the audio thread.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "host/study/sound.h"

namespace {
study::Sound sound;
std::vector<uint8_t> module_bytes;
std::vector<int16_t> samples;
std::array<int32_t, 18> report{};
bool loaded = false;
}  // namespace

extern "C" {

__attribute__((export_name("fm_module_buffer"))) uint8_t* fm_module_buffer(int size) {
  module_bytes.assign(size > 0 ? static_cast<size_t>(size) : 0, 0);
  return module_bytes.data();
}

// The module copied in, from its start at this rate and gain; 0 when the
// player refuses it.
__attribute__((export_name("fm_start"))) int fm_start(int sample_rate, int gain_q16) {
  if (sample_rate <= 0) return 0;
  loaded = sound.Load(module_bytes.data(), module_bytes.size(), static_cast<uint32_t>(sample_rate),
                      gain_q16);
  return loaded;
}

__attribute__((export_name("fm_seek"))) int fm_seek(double frames) {
  return loaded && sound.Seek(frames > 0 ? static_cast<uint64_t>(frames) : 0);
}

__attribute__((export_name("fm_mute"))) void fm_mute(int mask) {
  sound.SetMute(static_cast<uint32_t>(mask));
}

// `frames` stereo frames, interleaved; valid until the next call.
__attribute__((export_name("fm_render"))) const int16_t* fm_render(int frames) {
  samples.resize(2 * static_cast<size_t>(frames > 0 ? frames : 0));
  if (loaded)
    sound.Render(samples.data(), samples.size() / 2);  // the whole block, silence included
  else
    std::fill(samples.begin(), samples.end(), int16_t{0});
  return samples.data();
}

// The nine channels' loudest outputs since the last call, then their
// key-ons that reached the chip so far: 18 words.
__attribute__((export_name("fm_report"))) const int32_t* fm_report() {
  const auto peaks = sound.TakePeaks();
  const auto key_ons = sound.KeyOns();
  for (int ch = 0; ch < 9; ++ch) {
    report[ch] = peaks[ch];
    report[9 + ch] = static_cast<int32_t>(key_ons[ch]);
  }
  return report.data();
}

__attribute__((export_name("fm_stop"))) void fm_stop() {
  loaded = false;
}

}  // extern "C"
