#include "scenes/logo_wave.h"

#include "assets/assets.h"
#include "draw/frame_ops.h"
#include "gen/trig.h"

namespace {

// Turn within the grid's plane by 18 steps (about 25 degrees), then tilt it
// by 37 (the picture's height foreshortened to about four fifths).
constexpr int32_t kSinA = 109, kCosA = 231;
constexpr int32_t kSinB = 202, kCosB = 157;

// The wave only ever moves a dot up and down and changes its colour: a
// cell's column on screen and the turned-and-tilted parts of its height and
// depth are the same in every pass. PlaceLogoCell works those out for a
// cell; RideWave adds the wave's height under the cell's row.
struct TLogoCell {
  int16_t X;       // column of the square's left pixel
  int16_t Height;  // (Y1 x sin b) sar 8
  int16_t Depth;   // (Y1 x cos b) sar 8
};

TLogoCell PlaceLogoCell(int row, int column) {
  const int32_t x = 4 * (column - 26);
  const int32_t y = 8 * (row - 15);
  const int32_t x1 = kCosA * x + kSinA * y;
  const int32_t y1 = kCosA * y - kSinA * x;
  return {static_cast<int16_t>(ShiftDown8(x1) + 132), ShiftDown8(y1 * kSinB),
          ShiftDown8(y1 * kCosB)};
}

// Every cell of a row rides the same wave height; neighbouring rows are 16
// steps apart, one wavelength every 16 rows.
int32_t WaveHeight(int row, uint8_t phase) {
  return ShiftDown4(CosTable[static_cast<uint8_t>(phase + 2 * 8 * (row - 15))]);
}

// The cell's square lifted by the wave height `z`: its top row and colour.
inline TLogoDot RideWave(const TLogoCell& cell, int32_t z) {
  return {cell.X, ShiftDown8(cell.Height - kCosB * z) + 122,
          static_cast<uint8_t>(ShiftDown11(cell.Depth + kSinB * z) + 96)};  // nearer is brighter
}

}  // namespace

TLogoWaveScene::TLogoWaveScene(Frame* target) : TScene(target) {
  Duration = 5 * kSceneDuration;
}

TLogoDot ProjectLogoCell(int row, int column, uint8_t phase) {
  return RideWave(PlaceLogoCell(row, column), WaveHeight(row, phase));
}

void TLogoWaveScene::Update(int32_t elapsed) {
  // The same dots as ProjectLogoCell and PlotSquare give, cell by cell in
  // row-major order. The wave only ever moves a dot up and down and changes
  // its colour: a cell's column on screen and the turned-and-tilted parts of
  // its height and depth grow by the same steps from one column to the
  // next, so they are carried along a row by additions, exactly.
  const uint8_t phase = static_cast<uint8_t>(elapsed / 66);
  FillFrame(Target, 0);
  uint8_t* frame = Target->Data();
  const uint8_t* cell = DotLogo;
  for (int row = 0; row < kDotLogoRows; ++row) {
    const int32_t z = WaveHeight(row, phase);
    const int32_t rise = kCosB * z, nearer = kSinB * z;
    const int32_t y = 8 * (row - 15);
    constexpr int32_t kLeft = 4 * (0 - 26);  // x of column 0
    int32_t x1 = kCosA * kLeft + kSinA * y;
    const int32_t y1 = kCosA * y - kSinA * kLeft;
    int32_t height = y1 * kSinB, depth = y1 * kCosB;
    for (int column = 0; column < kDotLogoColumns; ++column, ++cell) {
      if (*cell != 0) {
        const int32_t left = ShiftDown8(x1) + 132;
        const int32_t top = ShiftDown8(ShiftDown8(height) - rise) + 122;
        if (left >= 0 && left <= 254 && top >= 0 && top <= 238) {
          const uint8_t colour = static_cast<uint8_t>(ShiftDown11(ShiftDown8(depth) + nearer) + 96);
          uint8_t* p = frame + top * 256 + left;
          p[0] = p[1] = p[256] = p[257] = colour;
        }
      }
      x1 += kCosA * 4;
      height -= kSinA * 4 * kSinB;
      depth -= kSinA * 4 * kCosB;
    }
  }
}
