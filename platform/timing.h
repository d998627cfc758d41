#pragma once
// The fine clock and the keyboard poll, which each machine provides.
//
// ReadClock counts timer input clocks, 1,193,182 a second, modulo 2^32.
// Every time in the show is an Elapsed value: clocks since a StartTime,
// divided by 64 (53.64 us; 18,643.5 units a second).

#include <cstdint>

namespace platform {

uint32_t ReadClock();

// True when a keystroke was waiting; that one keystroke is consumed.
bool KeyHit();

}  // namespace platform

// The show's own arithmetic on a clock reading, no machine call:
// (now - start) modulo 2^32, shifted right by 6: 0 .. 67,108,863, so it
// always fits a signed 32-bit value. A reading before `start` gives at
// least 33,554,432, longer than any duration of the show.
inline int32_t ElapsedFrom(uint32_t now, uint32_t start) {
  return static_cast<int32_t>((now - start) >> 6);
}
inline int32_t Elapsed(uint32_t start) { return ElapsedFrom(platform::ReadClock(), start); }
