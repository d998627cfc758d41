#pragma once
// Our own HSC-Tracker player: the module read in place, one row step per
// call of Tick at the PC timer's 18.2 Hz, every effect written straight to
// an OPL2 through Opl::Write. Plain freestanding C++ (no heap, no
// exceptions, nothing of libc but memcpy and memset), so that the same file
// runs from the DOS program's timer interrupt and in the native tests.

#include <stddef.h>
#include <stdint.h>

namespace hsc {

// The chip, one register write at a time. The DOS program puts the ports
// 388h/389h and their waits behind it; the tests put a log behind it.
class Opl {
 public:
  virtual void Write(uint8_t reg, uint8_t value) = 0;

 protected:
  ~Opl() = default;
};

class Player {
 public:
  explicit Player(Opl& opl);

  // Sets up the chip (every register cleared, wave select on, each channel
  // given its default instrument) and begins at order 0. The module stays
  // the caller's and must outlive the playing; a module too short to hold
  // the instruments, the orders and one pattern plays nothing.
  void Start(const uint8_t* module, size_t size);
  // One timer tick: a new row every `speed` ticks.
  void Tick();
  // Every channel silent: keys off and carriers at their quietest.
  void Stop();

  // True once the song has come back to an order it already played (or
  // ended): the tune plays on, looping, as the show wants.
  bool Looped() const { return looped_; }
  bool Playing() const { return module_ != nullptr; }

 private:
  struct Channel {
    uint8_t instrument = 0;
    uint8_t slide = 0;        // slide up/down amount being applied this row
    uint16_t freq = 0;        // F-number (10 bits) of the last note
    uint8_t block = 0;        // octave of the last note
    uint8_t key_on = 0;       // B0h bit 5 as last written
  };

  void SetInstrument(uint8_t channel, uint8_t instrument);
  void SetVolume(uint8_t channel, int32_t carrier, int32_t modulator);
  void SetFreq(uint8_t channel, uint16_t freq, uint8_t key);
  void Row();
  const uint8_t* InstrumentData(uint8_t n) const;
  bool OrderPlays(uint8_t order) const;

  Opl& opl_;
  const uint8_t* module_ = nullptr;
  size_t patterns_ = 0;
  Channel channels_[9] = {};
  uint8_t order_ = 0;
  uint8_t row_ = 0;
  uint8_t speed_ = 2;
  uint8_t delay_ = 1;
  uint8_t fade_in_ = 0;
  uint8_t mode6_ = 0;
  uint8_t bd_ = 0;
  uint8_t played_[64] = {};  // orders already started, to tell the loop
  bool looped_ = false;
};

}  // namespace hsc
