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
// depth are the same in every pass. The set cells whose column lies inside
// the frame are worked out once, in the order they are drawn, with those
// parts; a pass then adds the wave's height, one per row, to each.
struct TLogoCell {
  int16_t X;       // column of the square's left pixel, 0..254
  int16_t Height;  // (Y1 x sin b) sar 8
  int16_t Depth;   // (Y1 x cos b) sar 8
};

struct TLogoCells {
  TLogoCell Cell[kDotLogoRows * kDotLogoColumns];
  int16_t RowEnd[kDotLogoRows];  // one past the row's last cell
};

TLogoCells ListLogoCells() {
  TLogoCells list{};
  int n = 0;
  for (int row = 0; row < kDotLogoRows; ++row) {
    for (int column = 0; column < kDotLogoColumns; ++column) {
      if (DotLogo[row * kDotLogoColumns + column] == 0) continue;
      const int32_t x = 4 * (column - 26);
      const int32_t y = 8 * (row - 15);
      const int32_t x1 = kCosA * x + kSinA * y;
      const int32_t y1 = kCosA * y - kSinA * x;
      const int32_t left = ShiftDown8(x1) + 132;
      if (left < 0 || left > 254) continue;  // off the frame at every phase
      list.Cell[n++] = {static_cast<int16_t>(left), ShiftDown8(y1 * kSinB),
                        ShiftDown8(y1 * kCosB)};
    }
    list.RowEnd[row] = static_cast<int16_t>(n);
  }
  return list;
}

// The height of the wave under a row, as ProjectLogoCell takes it.
int32_t WaveHeight(int row, uint8_t phase) {
  return ShiftDown4(CosTable[static_cast<uint8_t>(phase + 2 * 8 * (row - 15))]);
}

}  // namespace

TLogoWaveScene::TLogoWaveScene(Frame* target) : TScene(target) {
  Duration = 5 * kSceneDuration;
}

TLogoDot ProjectLogoCell(int row, int column, uint8_t phase) {
  const int32_t x = 4 * (column - 26);
  const int32_t y = 8 * (row - 15);
  // Every cell of a row rides the same wave height; neighbouring rows are
  // 16 steps apart, one wavelength every 16 rows.
  const int32_t z = WaveHeight(row, phase);
  const int32_t x1 = kCosA * x + kSinA * y;
  const int32_t y1 = kCosA * y - kSinA * x;
  const int32_t y2 = ShiftDown8(y1 * kSinB) - kCosB * z;
  const int32_t z2 = ShiftDown8(y1 * kCosB) + kSinB * z;
  return {ShiftDown8(x1) + 132, ShiftDown8(y2) + 122,
          static_cast<uint8_t>(ShiftDown11(z2) + 96)};  // nearer is brighter
}

void TLogoWaveScene::Update(int32_t elapsed) {
  // The same dots as ProjectLogoCell and PlotSquare give, cell by cell in
  // row-major order, from the list above.
  static const TLogoCells logo = ListLogoCells();
  const uint8_t phase = static_cast<uint8_t>(elapsed / 66);
  FillFrame(Target, 0);
  uint8_t* frame = Target->Data();
  int i = 0;
  for (int row = 0; row < kDotLogoRows; ++row) {
    const int32_t z = WaveHeight(row, phase);
    const int32_t rise = kCosB * z, nearer = kSinB * z;
    const int end = logo.RowEnd[row];  // read once: the byte stores below may alias anything
    for (; i < end; ++i) {
      const TLogoCell& cell = logo.Cell[i];
      const int32_t y = ShiftDown8(cell.Height - rise) + 122;
      if (y < 0 || y > 238) continue;
      const uint8_t colour = static_cast<uint8_t>(ShiftDown11(cell.Depth + nearer) + 96);
      uint8_t* p = frame + y * 256 + cell.X;
      p[0] = p[1] = p[256] = p[257] = colour;
    }
  }
}
