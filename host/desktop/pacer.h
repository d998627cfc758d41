#pragma once
// Holds presents to the display's rate when the display does not do it.
//
// With a working vertical sync the present itself waits for the refresh and
// the pacer never sleeps. Where vsync is missing or only pretended (a virtual
// X server, some drivers, a compositor that never blocks), presents come back
// at once and the show would draw hundreds of pages a second on a whole core;
// the pacer notices that and from then on spaces presents one refresh
// apart.
//
// A page that is the same as the one on screen is not presented again, but
// the show still waits out the refresh, so that it keeps the display's rate
// without drawing. Times are nanoseconds on any monotonic clock.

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
  // How long to wait instead of presenting an unchanged page: to the next
  // refresh, as far as it can be told.
  int64_t WaitToRepeat(int64_t now_ns) const;
  // An unchanged page has had its refresh.
  void Repeated(int64_t now_ns);

  bool Pacing() const { return pacing_; }
  int64_t PeriodNs() const { return period_ns_; }

 private:
  void Advance(int64_t now_ns);

  int64_t period_ns_;
  bool pacing_ = false;
  bool has_last_ = false;
  int64_t last_ns_ = 0;      // the last present or repeat
  uint32_t fast_bits_ = 0;  // one bit per watched present, newest lowest
  int64_t next_due_ns_ = 0;
};

// The refresh period for a rate in hertz; 60 Hz when the rate is unknown.
int64_t RefreshPeriodNs(int refresh_hz);
