#pragma once
// Transitions write MaskFrame over time, from all-old (bytes below 128) to
// all-new (255); ShowBlend does the rest.

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// Objects of the show live in its memory budget (platform::TBudgetObject).
class TTransition : public platform::TBudgetObject {
 public:
  TTransition();  // Init
  virtual ~TTransition() = default;
  virtual void Update(int32_t elapsed) = 0;

  bool Finished;
  uint32_t StartTime;
};

// The new scene floods in from the peaks of a plasma toward its valleys.
class TPlasmaDissolve : public TTransition {
 public:
  static constexpr int32_t kLength = 63512;  // about 3.4 s
  TPlasmaDissolve();
  void Update(int32_t elapsed) override;

  uint8_t Level;  // the base currently added to the plasma in the mask
};

// The new scene wipes in from the left behind a ragged edge.
class TEdgeWipe : public TTransition {
 public:
  static constexpr int32_t kLength = 56061;  // about 3.0 s
  TEdgeWipe();
  void Update(int32_t elapsed) override;

  int16_t Shift;      // edge offset at the start: minus the walk's maximum
  int16_t Span;       // columns the edge travels: 256 plus the walk's range
  int16_t Edge[240];  // the random walk, one offset per row
};
