#include "pc/clock.h"

namespace pc {

uint32_t MonotonicClock::CountsFor(std::chrono::nanoseconds since_epoch) {
  // Split into seconds and the rest so that the product stays in 64 bits
  // however long the machine has been up.
  const uint64_t ns = static_cast<uint64_t>(since_epoch.count());
  const uint64_t seconds = ns / 1'000'000'000u;
  const uint64_t rest = ns % 1'000'000'000u;
  return static_cast<uint32_t>(seconds * kTimerHz + rest * kTimerHz / 1'000'000'000u);
}

uint32_t MonotonicClock::Read() {
  return CountsFor(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace pc
