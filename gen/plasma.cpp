#include "gen/plasma.h"

#include <cstdlib>
#include <initializer_list>

#include "draw/frame_ops.h"
#include "gen/random.h"
#include "platform/platform.h"

Frame* PlasmaPool[kPlasmaSlots] = {};
int16_t PlasmaTop = -1;
uint8_t LastPlasma = 255;

namespace {

Frame* Plasma = nullptr;  // the frame MakePlasma is filling

uint8_t& At(int16_t x, int16_t y) { return (*Plasma)[Position(x, y)]; }

// Sets (x, y), between the ends a and b on one row or column, to their mean
// plus a random displacement of up to half the edge's length. A pixel that
// is already set (0 means not yet) is left alone and costs no random number.
void PlasmaEdge(int16_t xa, int16_t ya, int16_t x, int16_t y, int16_t xb, int16_t yb) {
  if (At(x, y) != 0) return;
  const int d = std::abs(xa - xb) + std::abs(ya - yb);
  const int avg = (At(xa, ya) + At(xb, yb)) / 2;
  int v = static_cast<int>(avg + (RandomReal() - 0.5) * d);  // truncates toward 0
  if (v < 1)
    v = 1;
  else if (v > 63)
    v = 63;
  At(x, y) = static_cast<uint8_t>(v);
}

// A rectangle of at most 2x2 pixels has nothing inside its corners left to set.
bool Splits(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  return x2 - x1 >= 2 || y2 - y1 >= 2;
}

void PlasmaSplit(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  if (!Splits(x1, y1, x2, y2)) return;
  const int16_t xm = static_cast<int16_t>((x1 + x2) / 2);
  const int16_t ym = static_cast<int16_t>((y1 + y2) / 2);
  PlasmaEdge(x1, y1, xm, y1, x2, y1);  // top
  PlasmaEdge(x2, y1, x2, ym, x2, y2);  // right
  PlasmaEdge(x1, y2, xm, y2, x2, y2);  // bottom
  PlasmaEdge(x1, y1, x1, ym, x1, y2);  // left
  if (At(xm, ym) == 0)
    At(xm, ym) = static_cast<uint8_t>(
        (At(x1, y1) + At(x2, y1) + At(x2, y2) + At(x1, y2)) / 4);
  // Most rectangles are the smallest ones: look before making the call.
  if (Splits(x1, y1, xm, ym)) PlasmaSplit(x1, y1, xm, ym);
  if (Splits(xm, y1, x2, ym)) PlasmaSplit(xm, y1, x2, ym);
  if (Splits(xm, ym, x2, y2)) PlasmaSplit(xm, ym, x2, y2);
  if (Splits(x1, ym, xm, y2)) PlasmaSplit(x1, ym, xm, y2);
}

constexpr platform::CodeAddress kPoolRequest{0x0000, 0x0B6E};

}  // namespace

void MakePlasma(Frame* frame, uint8_t base) {
  Plasma = frame;
  FillFrame(frame, 0);
  for (uint16_t corner : {Position(0, 0), Position(255, 0), Position(0, 239),
                          Position(255, 239)})
    (*frame)[corner] = static_cast<uint8_t>(RandomInt(63) + 1);
  PlasmaSplit(0, 0, 255, 239);
  AddToFrame(frame, base);
  Plasma = nullptr;
}

void FillPlasmaPool(size_t keep_free) {
  PlasmaTop = -1;
  do {
    ++PlasmaTop;
    PlasmaPool[PlasmaTop] =
        static_cast<Frame*>(platform::Allocate(sizeof(Frame), kPoolRequest));
    MakePlasma(PlasmaPool[PlasmaTop], 0);
    // The title stays up meanwhile; let the host keep its window alive.
    platform::ServiceInterrupts();
    // One more only if it leaves what the caller keeps free: then a larger
    // memory never ends with less room after the pool than a smaller one.
  } while (platform::LargestFree() >= sizeof(Frame) + keep_free && PlasmaTop < kPlasmaSlots - 1);
}

void PickPlasma(Frame* frame, uint8_t base) {
  uint8_t i = 0;
  if (PlasmaTop != 0) {
    // Uniform over every slot but the last one picked: draw from one fewer
    // and step over it.
    i = static_cast<uint8_t>(RandomInt(static_cast<uint32_t>(PlasmaTop)));
    if (i >= LastPlasma) ++i;
  }
  LastPlasma = i;
  CopyFrame(PlasmaPool[i], frame);
  AddToFrame(frame, base);
}

void ResetPlasmaPool() {
  for (Frame*& slot : PlasmaPool) slot = nullptr;
  PlasmaTop = -1;
  LastPlasma = 255;
}
