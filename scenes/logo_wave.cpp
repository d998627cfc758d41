#include "scenes/logo_wave.h"

#include "assets/assets.h"
#include "draw/frame_ops.h"
#include "gen/trig.h"

namespace {

// Turn within the grid's plane by 18 steps (about 25 degrees), then tilt it
// by 37 (the picture's height foreshortened to about four fifths).
constexpr int32_t kSinA = 109, kCosA = 231;
constexpr int32_t kSinB = 202, kCosB = 157;

}  // namespace

TLogoWaveScene::TLogoWaveScene(Frame* target) : TScene(target) {
  Duration = 5 * kSceneDuration;
}

TLogoDot ProjectLogoCell(int row, int column, uint8_t phase) {
  const int32_t x = 4 * (column - 26);
  const int32_t y = 8 * (row - 15);
  // Every cell of a row rides the same wave height; neighbouring rows are
  // 16 steps apart, one wavelength every 16 rows.
  const int32_t z = ShiftDown4(CosTable[static_cast<uint8_t>(phase + 2 * y)]);
  const int32_t x1 = kCosA * x + kSinA * y;
  const int32_t y1 = kCosA * y - kSinA * x;
  const int32_t y2 = ShiftDown8(y1 * kSinB) - kCosB * z;
  const int32_t z2 = ShiftDown8(y1 * kCosB) + kSinB * z;
  return {ShiftDown8(x1) + 132, ShiftDown8(y2) + 122,
          static_cast<uint8_t>(ShiftDown11(z2) + 96)};  // nearer is brighter
}

void TLogoWaveScene::Update(int32_t elapsed) {
  const uint8_t phase = static_cast<uint8_t>(elapsed / 66);
  FillFrame(Target, 0);
  for (int row = 0; row < kDotLogoRows; ++row)
    for (int column = 0; column < kDotLogoColumns; ++column) {
      if (DotLogo[row * kDotLogoColumns + column] == 0) continue;
      const TLogoDot dot = ProjectLogoCell(row, column, phase);
      PlotSquare(Target, dot.X, dot.Y, dot.Colour);
    }
}
