#include "host/desktop/audio.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "host/fm/audio_format.h"
#include "host/fm/fm.h"

SdlMusic::SdlMusic(size_t module_bytes, int32_t gain_q16)
    : module_bytes_(module_bytes), gain_q16_(gain_q16) {}

SdlMusic::~SdlMusic() {
  CloseDevice();
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlMusic::Init() {
  if (device_ || disabled_) return;
  if (!subsystem_) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr, "nulvane: no sound (%s); the show runs silently\n", SDL_GetError());
      return;
    }
    subsystem_ = true;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(kAudioRate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(kAudioBufferFrames);
  want.callback = [](void* self, Uint8* stream, int bytes) { Pull(self, stream, bytes); };
  want.userdata = this;
  SDL_AudioSpec have{};
  // The emulator renders at any rate, so a device that prefers another
  // one gets it; format, channels and buffer size are ours.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (!device_) {
    std::fprintf(stderr, "nulvane: no sound device (%s); the show runs silently\n",
                 SDL_GetError());
    return;
  }
  rate_ = static_cast<uint32_t>(have.freq);
  // The device starts at once and plays silence until the music starts.
  SDL_PauseAudioDevice(device_, 0);
}

void SdlMusic::Start(const uint8_t* module) {
  if (!device_) return;  // no device, or it went away
  // Loading writes the chip's first registers: done here, on a chip the
  // device does not see yet, and handed over whole.
  auto song = LoadHscSong(module, module_bytes_, rate_, gain_q16_);
  if (!song) {
    std::fprintf(stderr, "nulvane: the music module does not load; the show runs silently\n");
    return;
  }
  std::lock_guard lock(mutex_);
  song_ = std::move(song);
  playing_ = true;
}

void SdlMusic::Stop() {
  std::lock_guard lock(mutex_);
  playing_ = false;
}

void SdlMusic::Release() {
  std::unique_ptr<THscSong> song;
  {
    std::lock_guard lock(mutex_);
    playing_ = false;
    song = std::move(song_);
  }
  // Freed outside the lock; the device no longer reaches it.
  song.reset();
  CloseDevice();
}

void SdlMusic::DeviceRemoved(uint32_t device) {
  if (!device_ || device != device_) return;
  {
    std::lock_guard lock(mutex_);
    playing_ = false;
  }
  CloseDevice();
  std::fprintf(stderr, "nulvane: the sound device went away; the show goes on silently\n");
}

void SdlMusic::CloseDevice() {
  if (!device_) return;
  SDL_CloseAudioDevice(device_);  // waits for a buffer in progress
  device_ = 0;
}

void SdlMusic::Pull(void* self, uint8_t* stream, int bytes) {
  auto& music = *static_cast<SdlMusic*>(self);
  const size_t frames = static_cast<size_t>(bytes) / (2 * sizeof(int16_t));
  std::lock_guard lock(music.mutex_);
  if (!music.playing_ || !music.song_) {
    std::memset(stream, 0, static_cast<size_t>(bytes));
    return;
  }
  // SDL hands out buffers aligned for its own sample formats.
  music.song_->Renderer->Render(reinterpret_cast<int16_t*>(stream), frames);
}
