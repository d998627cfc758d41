/*
 * Draws a progress bar on standard error by rewriting one line in place. Show records the position
 * and redraws at intervals; Done or Abandon then ends the line, so that later messages start on a
 * fresh one.
 */
#include "host/capture/progress.h"

#include <algorithm>
#include <cstdio>

TProgress::TProgress(bool on, double total_seconds)
    : on_(on), total_(total_seconds), start_(std::chrono::steady_clock::now()) {}

void TProgress::Show(double done_seconds) {
  // Kept even when no redraw follows, because Done reports it.
  done_ = done_seconds;
  if (!on_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  const double fraction = std::min(1.0, done_seconds / total_);
  // With 6 s spent at a quarter of the show, 6 * 0.75 / 0.25 gives 18 s left.
  const double spent = std::chrono::duration<double>(now - start_).count();
  char left[32] = "";
  // The first pages (the encoders starting, the title) say little about
  // the rest; wait for a few seconds and a few per cent of the show.
  if (spent >= 3 && fraction >= 0.03)
    std::snprintf(left, sizeof left, ", %.0f s left", spent * (1 - fraction) / fraction);
  Draw(fraction, std::min(done_seconds, total_), left);
}

void TProgress::Done() {
  if (!on_) return;
  const double spent =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char took[48];
  std::snprintf(took, sizeof took, ", done in %.1f s", spent);
  // A show of 60 s that ended at 42.5 reads "42.5 s of 42.5 s".
  total_ = std::min(total_, std::max(0.0, done_));
  Draw(1, total_, took);
  std::fputc('\n', stderr);
  drawn_ = false;
}

void TProgress::Abandon() {
  if (on_ && drawn_) std::fputc('\n', stderr);
  drawn_ = false;
}

void TProgress::Draw(double fraction, double done_seconds, const char* tail) {
  constexpr int kWidth = 30;
  // A fraction of 0.5 gives 15 marks and 15 dots; above 1 the dots' precision would turn negative.
  const int filled = static_cast<int>(fraction * kWidth);
  std::fprintf(stderr, "\r[%.*s%.*s] %3.0f%%  %.1f s of %.1f s%s   ", filled,
               "##############################", kWidth - filled,
               "..............................", fraction * 100, done_seconds, total_, tail);
  drawn_ = true;
}
