#pragma once
// The dot logo as a slanted grid of green 2x2 dots with a wave running up
// through its rows.

#include "scenes/scene.h"

class TLogoWaveScene : public TScene {
 public:
  explicit TLogoWaveScene(Frame* target);
  void Update(int32_t elapsed) override;
};
