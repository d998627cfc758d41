#include "display/present.h"

#include <cstring>

#include "pc/machine.h"

uint32_t PageCycle = kPageCycleStart;

uint16_t NextPage() {
  PageCycle = PageCycle >> 8 | PageCycle << 24;
  PageCycle = (PageCycle & 0xFFFFFF00u) | ((PageCycle >> 8) & 0xFFu);
  return static_cast<uint16_t>(((PageCycle >> 8) & 0xFFu) * 256 + 8);
}

namespace {

// One presentation: four passes, one plane each (3, 2, 1, 0), so the Map
// Mask changes only four times. Pass p takes every fourth source byte from
// position p; `pick` gives the byte for a frame position. Each screen row is
// 80 addresses: the 64 of the frame and the 16 of the margins, skipped.
template <typename Pick>
void Present(Pick pick) {
  pc::Vga& vga = pc::TheMachine().vga;
  const uint16_t start = NextPage();
  uint8_t row[64];
  for (int p = 3; p >= 0; --p) {
    vga.Out16(0x3C4, static_cast<uint16_t>((1u << p) << 8 | 0x02));
    uint16_t d = start;
    for (int y = 0; y < kFrameHeight; ++y) {
      const size_t q = static_cast<size_t>(y) * 256 + p;
      for (int k = 0; k < 64; ++k) row[k] = pick(q + 4 * k);
      vga.StoreRun(d, row, 64);
      d += 80;
    }
  }
  vga.Out16(0x3D4, static_cast<uint16_t>((start & 0xFF00) | 0x0C));
}

}  // namespace

void ShowFrame(const Frame* frame) {
  const uint8_t* f = frame->Data();
  Present([f](size_t q) { return f[q]; });
}

void ShowBlend() {
  const uint8_t* in = IncomingFrame->Data();
  const uint8_t* shown = ShownFrame->Data();
  const uint8_t* mask = MaskFrame->Data();
  Present([=](size_t q) { return (mask[q] & 0x80) ? in[q] : shown[q]; });
}
