#pragma once
// The FM music player as the show sees it: four operations. The player
// plays in the background between Start and Stop and only reads the module.

#include <cstdint>

namespace pc {

class MusicPlayer {
 public:
  virtual ~MusicPlayer() = default;
  virtual void Init() = 0;
  // The module's start address; the player knows the format and reads it
  // in place for as long as it plays.
  virtual void Start(const uint8_t* module) = 0;
  virtual void Stop() = 0;
  virtual void Release() = 0;
};

// No sound: remembers what was asked of it, for tests and headless runs.
class SilentMusic final : public MusicPlayer {
 public:
  void Init() override { initialised = true; }
  void Start(const uint8_t* module) override {
    playing = true;
    started_with = module;
    ++starts;
  }
  void Stop() override { playing = false; ++stops; }
  void Release() override { released = true; }

  bool initialised = false;
  bool playing = false;
  bool released = false;
  int starts = 0;
  int stops = 0;
  const uint8_t* started_with = nullptr;
};

}  // namespace pc
