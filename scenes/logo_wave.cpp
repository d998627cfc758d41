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
// depth are the same in every pass. PlaceLogoCell works those out once;
// RideWave adds the wave's height under the cell's row.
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

// The set cells whose column lies inside the frame, in the order they are
// drawn.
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
      const TLogoCell cell = PlaceLogoCell(row, column);
      if (cell.X < 0 || cell.X > 254) continue;  // off the frame at every phase
      list.Cell[n++] = cell;
    }
    list.RowEnd[row] = static_cast<int16_t>(n);
  }
  return list;
}

}  // namespace

TLogoWaveScene::TLogoWaveScene(Frame* target) : TScene(target) {
  Duration = 5 * kSceneDuration;
}

TLogoDot ProjectLogoCell(int row, int column, uint8_t phase) {
  return RideWave(PlaceLogoCell(row, column), WaveHeight(row, phase));
}

void TLogoWaveScene::Update(int32_t elapsed) {
  // The dots of ProjectLogoCell and PlotSquare, cell by cell in row-major
  // order, from the list above.
  static const TLogoCells logo = ListLogoCells();
  const uint8_t phase = static_cast<uint8_t>(elapsed / 66);
  FillFrame(Target, 0);
  uint8_t* frame = Target->Data();
  int i = 0;
  for (int row = 0; row < kDotLogoRows; ++row) {
    const int32_t z = WaveHeight(row, phase);
    const int end = logo.RowEnd[row];  // read once: the byte stores below may alias anything
    for (; i < end; ++i) {
      const TLogoDot dot = RideWave(logo.Cell[i], z);
      if (dot.Y < 0 || dot.Y > 238) continue;
      uint8_t* p = frame + dot.Y * 256 + dot.X;
      p[0] = p[1] = p[256] = p[257] = dot.Colour;
    }
  }
}
