#include "host/desktop/pacer.h"

#include <bit>

int64_t PresentPacer::WaitBefore(int64_t now_ns) const {
  if (!pacing_ || now_ns >= next_due_ns_) return 0;
  return next_due_ns_ - now_ns;
}

void PresentPacer::Advance(int64_t now_ns) {
  // Keep to a fixed schedule so that the rate does not drift with the
  // time each page takes; a page that ran a whole refresh late starts a
  // new schedule instead of being followed by a burst.
  next_due_ns_ += period_ns_;
  if (next_due_ns_ < now_ns) next_due_ns_ = now_ns + period_ns_;
}

int64_t PresentPacer::WaitToRepeat(int64_t now_ns) const {
  const int64_t due = pacing_ ? next_due_ns_ : (has_last_ ? last_ns_ + period_ns_ : now_ns);
  return due > now_ns ? due - now_ns : 0;
}

void PresentPacer::Repeated(int64_t now_ns) {
  if (pacing_) {
    Advance(now_ns);
    return;
  }
  // Not a present: says nothing about whether presents wait for the
  // display, only where the next refresh is.
  has_last_ = true;
  last_ns_ = now_ns;
}

void PresentPacer::Presented(int64_t now_ns) {
  if (pacing_) {
    Advance(now_ns);
    return;
  }
  if (has_last_) {
    const bool fast = now_ns - last_ns_ < period_ns_ / 2;
    fast_bits_ = (fast_bits_ << 1 | (fast ? 1u : 0u)) & ((1u << kWindow) - 1);
    if (std::popcount(fast_bits_) >= kFastNeeded) {
      pacing_ = true;
      next_due_ns_ = now_ns + period_ns_;
    }
  }
  has_last_ = true;
  last_ns_ = now_ns;
}

int64_t RefreshPeriodNs(int refresh_hz) {
  const int hz = refresh_hz > 0 ? refresh_hz : 60;
  return 1'000'000'000LL / hz;
}
