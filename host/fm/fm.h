#pragma once
// The music as samples: an HSC module played by AdPlug's player on an
// emulated OPL chip, advanced at the player's own rate counted in rendered
// samples. Nothing here knows about the sound device; the desktop's audio
// callback and the build's level measurement both render through it.

#include <adplug/fprovide.h>
#include <adplug/opl.h>
#include <adplug/player.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/clock.h"

// Hands a module held in memory to AdPlug as if it were a file. The player
// picks its loader by the name it opens, so the name must carry the
// format's extension (".hsc").
class MemoryFileProvider final : public CFileProvider {
 public:
  MemoryFileProvider(std::string name, const uint8_t* bytes, size_t size)
      : name_(std::move(name)), bytes_(bytes), size_(size) {}

  // A read-only stream over the bytes, for this provider's own name only.
  binistream* open(std::string name) const override;
  void close(binistream* stream) const override;

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  const uint8_t* bytes_;
  size_t size_;
};

// The player's clock, on every host: the PC timer's interrupt at the BIOS's
// divisor, once every 65,536 timer clocks (1,193,182 / 65,536 = 18.2065
// times a second), as the DOS program plays it from interrupt 8. AdPlug's
// own 18.2 would drift 93 ms over a show against the show's clock.
inline constexpr uint64_t kTimerClocksPerTick = 65536;
inline constexpr double kTicksPerSecond = static_cast<double>(pc::kTimerHz) / kTimerClocksPerTick;

// When the player's ticks fall, in samples: tick n is due once
// floor(n * 65,536 * rate / 1,193,182) samples have been rendered, tick 0
// before the first sample. Exact over any length of play, whatever the
// buffer sizes.
class TickSchedule {
 public:
  explicit TickSchedule(uint32_t sample_rate) : rate_(sample_rate) {}

  bool Due() const { return rendered_ >= DueAt(ticks_); }
  // Samples that can be rendered before the next tick is due.
  uint64_t SamplesToNextTick() const { return Due() ? 0 : DueAt(ticks_) - rendered_; }
  void Ticked() { ++ticks_; }
  void Rendered(uint64_t samples) { rendered_ += samples; }

  uint64_t Ticks() const { return ticks_; }
  uint64_t RenderedSamples() const { return rendered_; }

 private:
  uint64_t DueAt(uint64_t tick) const {
    return tick * kTimerClocksPerTick * rate_ / pc::kTimerHz;
  }

  uint64_t rate_;
  uint64_t ticks_ = 0;
  uint64_t rendered_ = 0;
};

// Unity gain in the 16.16 fixed point that FmRenderer takes.
inline constexpr int32_t kUnityGainQ16 = 65536;

// Renders interleaved 16-bit stereo: the player is ticked whenever a tick
// falls due (TickSchedule; the player's own refresh rate is not asked), the chip renders the samples between ticks, and the level is
// scaled by the gain. The player plays on past its last order; HSC modules
// go back to their first order by themselves.
class FmRenderer {
 public:
  FmRenderer(Copl& opl, CPlayer& player, uint32_t sample_rate, int32_t gain_q16);

  void Render(int16_t* stereo, size_t frames);

  uint64_t Ticks() const { return schedule_.Ticks(); }
  // The player has reported the end of the song at least once.
  bool SongEnded() const { return song_ended_; }

 private:
  Copl& opl_;
  CPlayer& player_;
  TickSchedule schedule_;
  int32_t gain_q16_;
  bool song_ended_ = false;
};

// Scales samples by a 16.16 gain, rounding to nearest and saturating.
void ApplyGain(int16_t* samples, size_t count, int32_t gain_q16);

// An HSC module ready to play: the chip, the player and its renderer.
struct THscSong {
  std::unique_ptr<Copl> Opl;
  std::unique_ptr<CPlayer> Player;
  std::unique_ptr<FmRenderer> Renderer;
};

// Loads the module (read in place; it must outlive the song) onto the
// Nuked OPL3 emulator at the given rate. Null when the player refuses it,
// or when it would read outside its tables playing it (an order past its
// fifty patterns or the stored ones, an empty order list, an instrument past
// 127, a jump past the last order).
std::unique_ptr<THscSong> LoadHscSong(const uint8_t* module, size_t size, uint32_t sample_rate,
                                      int32_t gain_q16);
// The same on a chip of the caller's (tests log its register writes).
std::unique_ptr<THscSong> LoadHscSong(const uint8_t* module, size_t size, uint32_t sample_rate,
                                      int32_t gain_q16, std::unique_ptr<Copl> opl);

// The gain that brings a song whose loudest sample is `peak` to just under
// full scale (0.9 of it), between 1/16 and 8; unity for a silent song.
int32_t GainForPeak(int peak);
