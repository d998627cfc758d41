#pragma once
// Two small calculations of the DOS program that no emulator would show
// wrong, as plain functions: the program uses them, and the native tests
// check them at their edges (dos/tests/rules_test.cpp).

#include <cstdint>

namespace dos {

// The largest block DOS's service 48h can give: FFFFh paragraphs.
inline constexpr uint32_t kLargestBlock = 0xFFFF0;

// The paragraphs (16 bytes each) a block of `bytes` needs, `bytes` at most
// kLargestBlock: rounded up, so that the last bytes are the block's own and
// not the header of the block DOS puts after it.
constexpr uint16_t ParagraphsFor(uint32_t bytes) { return static_cast<uint16_t>((bytes + 15) / 16); }

// The BIOS's tick count as the clock reads it, given the count at 0040:006C,
// whether the timer's interrupt is waiting to be served (the controller's
// request bit) and the clocks `passed` since the counter last restarted.
// The counter restarts at the tick, and the tick is counted only once its
// interrupt is served: a request still waiting right after a restart means
// the count is one behind, and without counting it here the clock would
// fall back by a whole tick. A request seen later in the tick than the
// first 256 clocks is the next tick's, whose restart the reading came
// before.
constexpr uint16_t TicksNow(uint16_t ticks, bool timer_waiting, uint16_t passed) {
  return timer_waiting && passed <= 0xFF ? static_cast<uint16_t>(ticks + 1) : ticks;
}

}  // namespace dos
