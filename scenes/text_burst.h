#pragma once
// A text turned into a cloud of 2x2 dots, spinning about the vertical axis
// while its depth scatter flattens out.

#include "scenes/scene.h"

struct TBurstDot {
  int8_t X, Y, Z;
};

// The square root of n (0..32,767) rounded to the nearest integer, in
// integers: the k with k*k - k < n <= k*k + k. An integer's root is never
// a half, so this is exactly the floating-point root rounded, without the
// floating-point square root that the DOS program would otherwise carry.
int RoundedSquareRoot(int n);

class TTextBurstScene : public TScene {
 public:
  static constexpr int kCapacity = 1201;
  TTextBurstScene(Frame* target, const char* text);
  void Update(int32_t elapsed) override;

  int16_t LastDot;
  TBurstDot Dots[kCapacity];
};
