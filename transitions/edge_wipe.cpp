#include <cstring>

#include "draw/frame_ops.h"
#include "show/random.h"
#include "transitions/transition.h"

TEdgeWipe::TEdgeWipe() {
  int16_t v = 0, max = 1, min = -1;
  for (int16_t& edge : Edge) {
    v = static_cast<int16_t>(v + static_cast<int>(RandomInt(13)) - 6);
    if (v > max)
      max = v;
    else if (v < min)
      min = v;
    edge = v;
  }
  Shift = static_cast<int16_t>(-max);
  Span = static_cast<int16_t>(256 - min + max);
}

void TEdgeWipe::Update(int32_t elapsed) {
  if (elapsed >= kLength) {
    FillFrame(MaskFrame, 255);
    Finished = true;
    return;
  }
  // The edge starts with its rightmost point at column 0 and ends with its
  // leftmost point past column 255. Span x Elapsed stays below 2^31 here.
  const int32_t offset = Shift + Span * elapsed / kLength;
  uint8_t* row = MaskFrame->Data();
  for (int r = 0; r < kFrameHeight; ++r, row += 256) {
    int32_t w = Edge[r] + offset;
    if (w < 0)
      w = 0;
    else if (w > 256)
      w = 256;
    std::memset(row, 255, static_cast<size_t>(w));
    std::memset(row + w, 0, static_cast<size_t>(256 - w));
  }
}
