#include <array>
#include <cstring>

#include "draw/frame_ops.h"
#include "gen/random.h"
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
  // A row is 255 up to the edge and 0 after it: the 256 bytes of this ramp
  // that start W bytes before its step. One copy of a fixed size a row
  // instead of two fills of varying sizes.
  static constexpr auto kRamp = [] {
    std::array<uint8_t, 512> ramp{};
    for (int i = 0; i < 256; ++i) ramp[i] = 255;
    return ramp;
  }();
  uint8_t* row = MaskFrame->Data();
  for (int r = 0; r < kFrameHeight; ++r, row += 256) {
    int32_t w = Edge[r] + offset;
    if (w < 0)
      w = 0;
    else if (w > 256)
      w = 256;
    std::memcpy(row, kRamp.data() + 256 - w, 256);
  }
}
