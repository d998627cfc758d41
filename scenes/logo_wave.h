#pragma once
// The dot logo as a slanted grid of green 2x2 dots with a wave running up
// through its rows.

#include "scenes/scene.h"

// Where the dot of a logo cell lands for a wave phase: the top-left corner
// of its 2x2 square and its colour (before clipping).
struct TLogoDot {
  int32_t X, Y;
  uint8_t Colour;
};
TLogoDot ProjectLogoCell(int row, int column, uint8_t phase);

class TLogoWaveScene : public TScene {
 public:
  explicit TLogoWaveScene(Frame* target);
  void Update(int32_t elapsed) override;
};
