#include "scenes/logo_wave.h"

#include "assets/assets.h"
#include "draw/frame_ops.h"
#include "gen/trig.h"

namespace {

// Turn within the grid's plane by 18 steps (about 25 degrees), then tilt it
// by 37 (the picture's height foreshortened to about four fifths).
constexpr int32_t kSinA = 109, kCosA = 231;
constexpr int32_t kSinB = 202, kCosB = 157;

// Writes a 2x2 dot whose top-left corner is (x, y), if it fits the frame.
inline void PlotSquare(Frame* target, int32_t x, int32_t y, uint8_t colour) {
  if (x < 0 || x > 254 || y < 0 || y > 238) return;
  const uint16_t q = static_cast<uint16_t>(y * 256 + x);
  (*target)[q] = colour;
  (*target)[static_cast<uint16_t>(q + 1)] = colour;
  (*target)[static_cast<uint16_t>(q + 256)] = colour;
  (*target)[static_cast<uint16_t>(q + 257)] = colour;
}

}  // namespace

TLogoWaveScene::TLogoWaveScene(Frame* target) : TScene(target) {
  Duration = 5 * kSceneDuration;
}

void TLogoWaveScene::Update(int32_t elapsed) {
  const uint8_t phase = static_cast<uint8_t>(elapsed / 66);
  FillFrame(Target, 0);
  for (int row = 0; row < kDotLogoRows; ++row) {
    const int32_t y = 8 * (row - 15);
    // Every cell of a row rides the same wave height; neighbouring rows are
    // 16 steps apart, one wavelength every 16 rows.
    const int32_t z = ShiftDown4(CosTable[static_cast<uint8_t>(phase + 2 * y)]);
    for (int column = 0; column < kDotLogoColumns; ++column) {
      if (DotLogo[row * kDotLogoColumns + column] == 0) continue;
      const int32_t x = 4 * (column - 26);
      const int32_t x1 = kCosA * x + kSinA * y;
      const int32_t y1 = kCosA * y - kSinA * x;
      const int32_t y2 = ShiftDown8(y1 * kSinB) - kCosB * z;
      const int32_t z2 = ShiftDown8(y1 * kCosB) + kSinB * z;
      const int32_t px = ShiftDown8(x1) + 132;
      const int32_t py = ShiftDown8(y2) + 122;
      PlotSquare(Target, px, py, static_cast<uint8_t>(ShiftDown11(z2) + 96));
    }
  }
}
