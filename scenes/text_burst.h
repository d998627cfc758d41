#pragma once
// A text turned into a cloud of 2x2 dots, spinning about the vertical axis
// while its depth scatter flattens out.

#include "scenes/scene.h"

struct TBurstDot {
  int8_t X, Y, Z;
};

class TTextBurstScene : public TScene {
 public:
  static constexpr int kCapacity = 1201;
  TTextBurstScene(Frame* target, const char* text);
  void Update(int32_t elapsed) override;

  int16_t LastDot;
  TBurstDot Dots[kCapacity];
};
