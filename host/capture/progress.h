#pragma once
// A bar on standard error: show time done, and the wall time left once
// there is enough behind it to tell.

#include <chrono>

class TProgress {
 public:
  // `on`: whether anything is drawn; `total_seconds`: the show time to write.
  TProgress(bool on, double total_seconds);

  // `done_seconds` of show time written so far; redrawn at most 4 times a second.
  void Show(double done_seconds);
  // The bar at 100% with the show time written and what it took.
  void Done();
  // Ends the line without claiming anything.
  void Abandon();

 private:
  void Draw(double fraction, double done_seconds, const char* tail);

  bool on_;
  double total_, done_ = 0;
  std::chrono::steady_clock::time_point start_, last_{};
  bool drawn_ = false;
};
