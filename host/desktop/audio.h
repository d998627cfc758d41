#pragma once
// The music player on the desktop: the module rendered by AdPlug's HSC
// player on the Nuked OPL3 emulator, straight into an SDL audio device.
//
// The device pulls samples on its own thread; the show starts and stops
// the music from its thread. Everything the two share sits behind one
// mutex, held by the device for one buffer at a time, so Stop silences the
// very next buffer. Without a sound device the show runs silently, after
// one line on standard error.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "pc/music.h"

struct THscSong;

class SdlMusic final : public pc::MusicPlayer {
 public:
  // `module_bytes`: the size of the module that Start will be given.
  SdlMusic(size_t module_bytes, int32_t gain_q16);
  ~SdlMusic() override;
  SdlMusic(const SdlMusic&) = delete;
  SdlMusic& operator=(const SdlMusic&) = delete;

  void Init() override;
  void Start(const uint8_t* module) override;
  void Stop() override;
  void Release() override;

  // Asked for silence (--no-sound): Init opens no device and says nothing.
  void Disable() { disabled_ = true; }
  bool HasDevice() const { return device_ != 0; }
  uint32_t Device() const { return device_; }
  // The sound device went away (unplugged, its server gone): the music
  // falls silent and the show goes on.
  void DeviceRemoved(uint32_t device);

 private:
  static void Pull(void* self, uint8_t* stream, int bytes);
  void CloseDevice();

  size_t module_bytes_;
  int32_t gain_q16_;
  uint32_t device_ = 0;
  uint32_t rate_ = 0;
  bool subsystem_ = false;
  bool disabled_ = false;

  std::mutex mutex_;
  std::unique_ptr<THscSong> song_;  // guarded by mutex_
  bool playing_ = false;            // guarded by mutex_
};
