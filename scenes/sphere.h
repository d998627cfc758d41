#pragma once
// A sphere of 512 grey dots tumbling on near-black green; in the scene's
// second half a line of text fades in at the top left.

#include "scenes/scene.h"

struct TSphereDot {
  int32_t X, Y, Z;
};

class TSphereScene : public TScene {
 public:
  static constexpr int kDots = 512;
  TSphereScene(Frame* target, const char* text);
  void Update(int32_t elapsed) override;

  TSphereDot Dots[kDots];
  const char* Text;
};
