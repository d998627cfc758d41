#pragma once
// Our player and AdPlug's HSC player side by side on one module, each on a
// chip that writes down every register write with the tick it came in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hsc_test {

struct Write {
  int32_t tick;  // -1: while starting
  uint8_t reg;
  uint8_t value;
  bool operator==(const Write&) const = default;
};

struct Log {
  std::vector<Write> writes;
  int32_t ticks = 0;      // ticks played
  int32_t end_tick = -1;  // the first tick after which the player said the
                          // song had ended (looped, or jumped back), or -1
};

// AdPlug's player: loaded from memory, then updated until it reports the end
// of the song, and on for as many ticks again, so that the way back into
// the song is played too; `max_ticks` at most. `loaded` is false where it
// refuses the module.
Log PlayReference(const std::vector<uint8_t>& module, int32_t max_ticks, bool* loaded);
// Ours, for a given number of ticks.
Log PlayOurs(const std::vector<uint8_t>& module, int32_t ticks);

// Empty when both logs agree write for write; otherwise the first difference:
// its tick, the write's index, the register and both values, and the writes
// around it.
std::string FirstDifference(const Log& reference, const Log& ours);

}  // namespace hsc_test
