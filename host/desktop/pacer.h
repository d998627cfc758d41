#pragma once
// Holds presents to the display's rate when the display does not do it.
//
// With a working vertical sync the present itself waits for the refresh and
// the pacer never sleeps. Where vsync is missing or only pretended (a virtual
// X server, some drivers, a compositor that never blocks), presents come back
// at once and the show would draw hundreds of pages a second on a whole core;
// the pacer notices that and from then on spaces presents one refresh
// apart. Times are nanoseconds on any monotonic clock.

#include <cstdint>

class PresentPacer {
 public:
  // Unpaced presents watched at a time, and how many of them must have come
  // back in under half a refresh for pacing to take over.
  static constexpr int kWindow = 16;
  static constexpr int kFastNeeded = 12;

  explicit PresentPacer(int64_t period_ns) : period_ns_(period_ns > 0 ? period_ns : 1) {}

  // How long to wait before the next present.
  int64_t WaitBefore(int64_t now_ns) const;
  // A present has just returned.
  void Presented(int64_t now_ns);

  bool Pacing() const { return pacing_; }
  int64_t PeriodNs() const { return period_ns_; }

 private:
  int64_t period_ns_;
  bool pacing_ = false;
  bool has_last_ = false;
  int64_t last_ns_ = 0;
  uint32_t fast_bits_ = 0;  // one bit per watched present, newest lowest
  int64_t next_due_ns_ = 0;
};

// The refresh period for a rate in hertz; 60 Hz when the rate is unknown.
int64_t RefreshPeriodNs(int refresh_hz);
