#pragma once
// The fine clock behind ReadClock: PC timer input clocks, 1,193,182 a
// second, as a 32-bit count that wraps about once an hour.

#include <chrono>
#include <cstdint>

namespace pc {

inline constexpr uint32_t kTimerHz = 1193182;

// On the virtual clock of offline runs (the capture, the study mode, the
// web page's virtual clock, the golden record), page `page` goes up at
// this many counts since the show started: exact over any length of show.
inline constexpr uint64_t PageCounts(uint64_t page, int fps) {
  return page * kTimerHz / static_cast<uint64_t>(fps);
}

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t Read() = 0;
};

// The host's monotonic clock scaled to timer counts.
class MonotonicClock final : public Clock {
 public:
  uint32_t Read() override;
  // Counts for a duration, truncated to 32 bits (exposed for tests).
  static uint32_t CountsFor(std::chrono::nanoseconds since_epoch);
};

// A clock that moves only when told: tests and offline capture.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(uint32_t start = 0) : now_(start) {}
  uint32_t Read() override { return now_; }
  void Set(uint32_t now) { now_ = now; }
  void Advance(uint32_t counts) { now_ += counts; }  // wraps like the real one

 private:
  uint32_t now_;
};

}  // namespace pc
