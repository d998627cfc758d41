#pragma once
// Our own HSC-Tracker player: the module read in place, a row every few
// calls of Tick at the PC timer's 18.2065 Hz, every effect written straight to
// an OPL2 through Opl::Write. Plain freestanding C++ (no heap, no
// exceptions, nothing of libc), so that the same file runs from the DOS
// program's timer interrupt and in the native tests, where it is played
// against AdPlug's player write for write.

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

  // Sets up the chip (wave select on, keyboard split and rhythm off, each
  // channel keyed off and given its own instrument: channel i plays
  // instrument i) and begins at order 0. The module stays the caller's and
  // must outlive the playing. A module too short for the instruments, the
  // orders and one pattern is not played: nothing is written and Playing()
  // stays false. Bytes past the last whole pattern (at most 50) are unused.
  void Start(const uint8_t* module, size_t size);
  // One timer tick: the next row once the row's ticks are over.
  void Tick();
  // Every channel silent: drums and keys off, both operators at their
  // quietest with the fastest release. Ticks then play nothing until the
  // next Start.
  void Stop();

  // True once the song has come round to its start again or jumped (order
  // list end, a jump entry, effect Dx): the tune plays on, as the show wants.
  bool Looped() const { return looped_; }
  bool Playing() const { return module_ != nullptr; }

 private:
  struct Channel {
    uint8_t instrument = 0;
    uint16_t freq = 0;  // F-number, slides included (it may run past 10 bits)
    uint8_t b0 = 0;     // B0h as last written: key bit, block, F-number's top
  };

  void SetInstrument(uint8_t channel, uint8_t instrument);
  void SetCarrier(uint8_t channel, uint8_t level);
  void SetModulator(uint8_t channel, uint8_t level);
  bool Additive(uint8_t channel) const;
  void WriteFreq(uint8_t channel);
  void Row();
  const uint8_t* InstrumentData(uint8_t n) const;
  uint8_t OrderEntry(uint8_t order) const;

  Opl& opl_;
  const uint8_t* module_ = nullptr;
  size_t patterns_ = 0;
  Channel channels_[9] = {};
  uint8_t order_ = 0;
  uint8_t row_ = 0;
  uint8_t speed_ = 2;    // ticks a row
  uint8_t delay_ = 1;    // ticks left of this row
  uint8_t fade_in_ = 0;  // rows of fade-in left
  bool mode6_ = false;   // channels 6-8 are drums
  uint8_t bd_ = 0;       // BDh as last written
  bool looped_ = false;
};

}  // namespace hsc
