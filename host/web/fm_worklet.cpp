// The music for the page's sound worklet: the same renderer as the desktop
// program (host/fm), built as a module of its own that the worklet runs on
// the audio thread. The worklet copies the module in, starts the song at
// its rate and asks for samples one render quantum at a time; the player is
// ticked at the PC timer's rate, counted in those samples (TickSchedule in
// host/fm/fm.h), as on every other host.

#include <cstdint>
#include <memory>
#include <vector>

#include "host/fm/fm.h"

namespace {
std::vector<uint8_t> module_bytes;
std::vector<int16_t> samples;
std::unique_ptr<THscSong> song;
}  // namespace

extern "C" {

// Room for a module of `size` bytes; valid until the next call.
__attribute__((export_name("fm_module_buffer"))) uint8_t* fm_module_buffer(int size) {
  song.reset();
  module_bytes.assign(size > 0 ? static_cast<size_t>(size) : 0, 0);
  return module_bytes.data();
}

// Loads the module copied in and starts it from its beginning. 0 when the
// player refuses it.
__attribute__((export_name("fm_start"))) int fm_start(int sample_rate, int gain_q16) {
  if (sample_rate <= 0) return 0;
  song = LoadHscSong(module_bytes.data(), module_bytes.size(),
                     static_cast<uint32_t>(sample_rate), gain_q16);
  return song != nullptr;
}

// `frames` stereo frames of 16-bit samples, interleaved; silence when no
// song plays. The buffer is valid until the next call.
__attribute__((export_name("fm_render"))) const int16_t* fm_render(int frames) {
  samples.assign(2 * static_cast<size_t>(frames > 0 ? frames : 0), 0);
  if (song) song->Renderer->Render(samples.data(), static_cast<size_t>(frames));
  return samples.data();
}

__attribute__((export_name("fm_stop"))) void fm_stop() { song.reset(); }

}  // extern "C"
